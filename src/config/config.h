// The item editor and the first-run setup.
#pragma once

#include "ini/file_platform.h"
#include "menu/korval.h"

namespace korval {

// Loads items 1 to 12 from KORVAL.INI (adding missing keys with their
// placeholders), lets the user edit them on the menu screen until ESC, then
// writes NUMBER_ITEMS (the configured items from item 1 up to the first
// unconfigured one) and the items up to that count.  Shows the cursor.
// Expects config == 1, so that draw_box draws the editor's screen.  Returns
// with that screen still open (and the option dialog, when ESC ended its
// description prompt) above the windows that were open at the call; the
// caller clears the screen.  Returns true when the items were loaded and
// saved; false when KORVAL.INI could not be loaded (the editing is then not
// offered at all) or its save failed, the store's
// last_ini_failure() telling why.  The kit's results are not examined.
// KORVAL.INI is loaded and saved through `files`.
bool config_korval(const file_platform::file_ops& files = file_platform::platform_files());

// The NUMBER_ITEMS the editor's save writes for `entries` (items 1 to 12 at
// entries[1] to entries[12]): the number of configured items from item 1 up
// to the first whose description holds the placeholder; 1 when item 1 does.
int count_configured(const bbsb* entries);

// Opens the "Working...." notice and leaves it active; the caller closes it
// with wclose.
void working();

// Shows "Korval is Now Ready!!" for three seconds, then closes it and clears
// the screen.
void program_ready();

// The first-run road up to its end: sets config = 1, shows "Now Configuring
// KORVAL!!" for one second, runs the editor and, when the editor's load and
// save were made, the ready notice.  Returns config_korval's result; the
// caller ends the run.  Writes no KV.BAT.
bool first_run_setup(const file_platform::file_ops& files = file_platform::platform_files());

}  // namespace korval
