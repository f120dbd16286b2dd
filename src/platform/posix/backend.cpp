// Choosing the backend, and the real clock.
#include "screen/backend.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/posix/platform.h"

namespace korval {

namespace {

// A terminal is there but cannot be drawn on: without a word the run
// would look hung.  TERM is shown as printable ASCII, at most 40
// characters.
void say_nothing_is_drawn() {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        std::fputs("korval: cannot draw on this terminal (TERM is not set); keys act as typed\n",
                   stderr);
        return;
    }
    char shown[41] = {};
    for (std::size_t i = 0; i < sizeof shown - 1 && term[i] != '\0'; ++i)
        shown[i] = term[i] >= 32 && term[i] < 127 ? term[i] : '?';
    std::fprintf(stderr, "korval: cannot draw on this terminal (TERM=%s); keys act as typed\n",
                 shown);
}

}  // namespace

nanoseconds_t MonotonicClock::now_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<nanoseconds_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void release_terminal() {
    finish_open_terminal();
    give_back_raw_input();
}

std::unique_ptr<Backend> open_backend() {
    // Caught before the terminal opens, so that ncurses leaves them to us.
    catch_exit_signals();
    bool typed_on = isatty(STDIN_FILENO), shown_on = isatty(STDOUT_FILENO);
    if (typed_on && shown_on) {
        catch_resize();
        if (std::unique_ptr<Backend> terminal = open_terminal_backend()) return terminal;
        let_go_resize();
    }
    if ((typed_on || shown_on) && !terminal_type_is_usable()) say_nothing_is_drawn();
    return open_headless_backend(STDIN_FILENO);
}

}  // namespace korval
