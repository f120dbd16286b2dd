// The boot road's parts: the menu screen, the countdown and the hand-off.
#pragma once

#include <cstdint>
#include <string>

namespace korval {

// Draws the menu screen (boot variant, or the editor's when config == 1)
// and leaves its windows open with their handles in window_N / windowt_N.
void draw_box();

// What the description bar of `slot` (1 to 9) shows of `description`: the
// slot's leading blanks and the text, cut at the bar's edge.
std::string bar_text(int slot, const char* description);

// Counts down ten steps in the two corner boxes; returns the chosen slot
// number 0-9 (1 on Enter or when the count runs out).
std::int16_t countdown();

// Writes KV.BAT with the command of item[eventnum].  Ends the run with
// code 1 when the file cannot be written whole.
void do_event(std::int16_t eventnum);

}  // namespace korval
