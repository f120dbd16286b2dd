// What the terminal and the headless backends share: the monotonic clock,
// the signals that end a run, and the one blocking wait both are built on.
#pragma once

#include <memory>

#include "screen/backend.h"

namespace korval {

// CLOCK_MONOTONIC, in nanoseconds.
class MonotonicClock : public Clock {
   public:
    nanoseconds_t now_ns() override;
};

// Catches SIGTERM, SIGHUP, SIGINT and SIGQUIT, except those the program was
// started with ignored (nohup).  The handler only records the signal and
// wakes wait_for_input; the waits then end the run (see exit_signal).
// Interrupted system calls elsewhere are restarted.  Safe to call again.
void catch_exit_signals();
// Catches SIGWINCH the same way (the terminal redraws on it); let_go_resize
// gives it back its default.
void catch_resize();
void let_go_resize();

// The first exit signal caught so far, or 0.
int exit_signal();
// True once for every batch of SIGWINCH since the last call.
bool take_resize();
// Ends the process as a caught signal asks: status 128 + signal.
[[noreturn]] void exit_for_signal(int signal);

enum class Wakeup {
    input,     // fd has bytes to read
    hung_up,   // fd hung up, failed or is closed (bytes may remain)
    deadline,  // the clock reached the deadline
    signal,    // a caught signal arrived: look at exit_signal / take_resize
};

// Blocks (poll, never spinning) until `fd` is readable or hung up, a caught
// signal arrives, or `clock` reaches deadline_ns (no_deadline: never).  An
// fd below 0 waits for no input.
Wakeup wait_for_input(int fd, nanoseconds_t deadline_ns, Clock& clock);

// The ncursesw terminal on standard input and output, or null when it
// cannot be initialised (TERM unset or unknown, no cursor addressing).  At
// most one is open at a time.
std::unique_ptr<Backend> open_terminal_backend();
// Keys as bytes from input_fd, nothing drawn.
std::unique_ptr<Backend> open_headless_backend(int input_fd);

}  // namespace korval
