// The first-run road: a fresh installation announces itself, runs the item
// editor and says it is ready.  It writes no KV.BAT.
#include "config/config.h"
#include "menu/korval.h"
#include "screen/kit.h"

namespace korval {
namespace {

// Shows `text` in a one-line notice at rows 5-7 from column `left` to 70
// for `seconds`, then closes it and clears the screen.
void show_notice(int left, const char* text, unsigned seconds) {
    wopen(5, left, 7, 70, box_double, 30, 30);
    wshadow(7);
    wcenters(0, 27, text);
    korval::sleep(seconds);
    wclose();
    clrscr();
}

}  // namespace

void program_ready() {
    show_notice(9, "Korval is Now Ready!!", 3);
}

bool first_run_setup(const file_platform::file_ops& files) {
    config = 1;
    show_notice(10, "Now Configuring KORVAL!!", 1);
    // The ready notice tells the user the setup worked: not after a failure.
    if (!config_korval(files)) return false;
    program_ready();
    return true;
}

}  // namespace korval
