// The item editor and the first-run setup.
#pragma once

namespace korval {

// Loads items 1 to 12 from KORVAL.INI (adding missing keys with their
// placeholders), lets the user edit them on the menu screen until ESC, then
// writes NUMBER_ITEMS (the configured items from item 1 up to the first
// unconfigured one) and the items up to that count.  Shows the cursor.
// Expects config == 1, so that draw_box draws the editor's screen.  Returns
// with that screen still open (and the option dialog, when ESC ended its
// description prompt) above the windows that were open at the call; the
// caller clears the screen.  Results of the INI and kit calls are not
// examined: a file that cannot be used leaves the placeholders and the
// saves change nothing.
void config_korval();

// Opens the "Working...." notice and leaves it active; the caller closes it
// with wclose.
void working();

// Shows "Korval is Now Ready!!" for three seconds, then closes it and clears
// the screen.
void program_ready();

// The first-run road: sets config = 1, shows "Now Configuring KORVAL!!" for
// one second, runs the editor and the ready notice, shows the cursor, clears
// the screen and ends the run through end_run(0).  Writes no KV.BAT.
[[noreturn]] void first_run_setup();

}  // namespace korval
