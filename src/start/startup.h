// The start-up roads: the top floor, which steers a run.
#pragma once

namespace korval {

// What the roads need of the platform besides the kit and the terminal's
// release (set_terminal_release).  main installs the real backend's; in
// tests it stays null and nothing is done.
struct StartPlatform {
    // From here to the exit, a signal that would end the run waits instead,
    // so that a run ends either killed and without KV.BAT, or with its code
    // and KV.BAT written.
    void (*hold_exit_signals)() = nullptr;
};
void set_start_platform(const StartPlatform& platform);

// Scans the command line, loads KORVAL.INI and takes one of the three
// roads (editor, first run, boot menu).  Works on the installed kit; ends
// through end_run and never returns.
[[noreturn]] void run_korval(int argc, char** argv);

}  // namespace korval
