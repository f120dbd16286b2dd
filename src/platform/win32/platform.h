// What the Win32 console and the headless backend share on Windows: the
// monotonic clock, the console's control events (Ctrl-C, Ctrl-Break, the
// console closed) that end a run, and the one blocking wait both are built
// on.
#pragma once

#include <windows.h>

#include <memory>

#include "screen/backend.h"
#include "screen/keys.h"
#include "screen/key_decoder.h"

namespace korval {

// The character set standard input's text is read in: the console's input
// code page, or the ANSI code page where there is no console.
const Charset& locale_charset();

// QueryPerformanceCounter, in nanoseconds.
class MonotonicClock : public Clock {
   public:
    nanoseconds_t now_ns() override;
};

// Catches the console's control events.  The handler only records the
// event and wakes wait_for_input; the waits then end the run (see
// end_run_on_control_event).  For a closed console, a log-off or a shut-down
// the handler holds the process a few seconds, so that the wait can end it
// (or, once the events are held back, the run finish) before the system
// does.  Safe to call again.
void catch_control_events();

// The exit code a control event asks for: 130 for Ctrl-C and Ctrl-Break,
// 129 for a closed console, a log-off or a shut-down (the codes of SIGINT
// and SIGHUP on POSIX systems); 0 while none has arrived.
int control_exit_code();
[[noreturn]] void exit_for_control_event(int code);

// When a control event has arrived: calls restore() (which gives the
// console back), then ends the process with its code.  Otherwise returns.
template <class Restore>
void end_run_on_control_event(Restore restore) {
    if (int code = control_exit_code()) {
        restore();
        exit_for_control_event(code);
    }
}

enum class Wakeup {
    input,     // the input handle is signalled
    deadline,  // the clock reached the deadline
    control,   // a control event arrived: see end_run_on_control_event
};

// Blocks (WaitForMultipleObjects, never spinning) until `input` is
// signalled, a control event arrives, or `clock` reaches deadline_ns
// (no_deadline: never).  A null `input` waits for no input.
Wakeup wait_for_input(HANDLE input, nanoseconds_t deadline_ns, Clock& clock);

// Blocks until `clock` reaches deadline_ns, reading nothing; a control
// event ends the run through `restore`.
template <class Restore>
void sleep_until(nanoseconds_t deadline_ns, Clock& clock, Restore restore) {
    for (;;) {
        end_run_on_control_event(restore);
        if (wait_for_input(nullptr, deadline_ns, clock) == Wakeup::deadline) return;
    }
}

// A key wait once input has ended for good: a wait with a deadline sleeps
// to it and returns -1; one without would hang and returns 27 (ESC) at once.
template <class Restore>
int wait_out(nanoseconds_t deadline_ns, Clock& clock, Restore restore) {
    if (deadline_ns == no_deadline) return key_esc;
    sleep_until(deadline_ns, clock, restore);
    return key_timeout;
}

// The Win32 console on standard input and output, or null when either is
// not a console (redirected to a file or a pipe).  At most one is open.
std::unique_ptr<Backend> open_console_backend();
// Gives the open console back now (its modes and cursor; the caller has
// shown its last screen), as the exit does, with the cursor on a cleared
// row below that screen; nothing when none is open.
void release_console();
// Keys as bytes from standard input, nothing drawn.
std::unique_ptr<Backend> open_headless_backend();

}  // namespace korval
