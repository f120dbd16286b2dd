// The boot road: start-up, the menu screen, the countdown and the hand-off.
#pragma once

#include <cstdint>

namespace korval {

// Scans the command line, loads KORVAL.INI and takes one of the three
// roads (editor, first run, boot menu).  Works on the installed kit; ends
// through end_run and never returns.
[[noreturn]] void run_korval(int argc, char** argv);

// Draws the menu screen (boot variant, or the editor's when config == 1)
// and leaves its windows open with their handles in window_N / windowt_N.
void draw_box();

// Counts down ten steps in the two corner boxes; returns the chosen slot
// number 0-9 (1 on Enter or when the count runs out).
std::int16_t countdown();

// Writes KV.BAT with the command of item[eventnum].  Ends the run with
// code 1 when the file cannot be written whole.
void do_event(std::int16_t eventnum);

}  // namespace korval
