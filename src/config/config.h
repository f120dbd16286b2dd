// The item editor and the first-run setup.
#pragma once

namespace korval {

// Edits the items on the menu screen until ESC, then saves the count and
// the items to KORVAL.INI.  Expects config == 1.
void config_korval();

// Opens the "Working...." notice and leaves it active; the caller closes it.
void working();

// Shows the ready notice for three seconds.
void program_ready();

// The first-run road: configuring notice, editor, ready notice; ends the
// run with code 0.
[[noreturn]] void first_run_setup();

}  // namespace korval
