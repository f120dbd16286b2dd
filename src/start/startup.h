// The start-up roads: the top floor, which steers a run.
#pragma once

namespace korval {

// Scans the command line, loads KORVAL.INI and takes one of the three
// roads (editor, first run, boot menu).  Works on the installed kit; ends
// through end_run and never returns.
[[noreturn]] void run_korval(int argc, char** argv);

}  // namespace korval
