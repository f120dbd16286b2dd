// Choosing the backend, and the real clock.
#include "screen/backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// Each of standard input, output and error that is closed is opened on
// /dev/null: otherwise the next file or pipe the program opens (the signals'
// self-pipe, KORVAL.INI, KV.BAT) would take its number, and korval would
// read its own pipe as keys or print into a file.  A closed input so reads
// as the end of input.  Where /dev/null cannot be opened the number stays
// free.
void fill_closed_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", O_RDWR);
        if (opened < 0 || opened == fd) continue;
        dup2(opened, fd);
        close(opened);
    }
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
    // First of all, before anything opens a file or a pipe.
    fill_closed_standard_streams();
    // Caught before the terminal opens, so that its modes are given back
    // whatever ends the run.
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
