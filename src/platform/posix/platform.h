// What the terminal and the headless backends share: the monotonic clock,
// the signals that end a run, and the one blocking wait both are built on.
#pragma once

#include <termios.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

#include "screen/backend.h"
#include "screen/key_decoder.h"
#include "screen/keys.h"

namespace korval {

// The character set of the locale the program was started in (LC_CTYPE is
// set from the environment).  Lives for the whole run.
const Charset& locale_charset();

// CLOCK_MONOTONIC, in nanoseconds.
class MonotonicClock : public Clock {
   public:
    nanoseconds_t now_ns() override;
};

// Catches every signal whose default ends the process, except those the
// program was started with ignored (nohup) and SIGXFSZ, which it ignores (a
// write past the file-size limit then fails with EFBIG).  During a wait the
// handler only records the signal and wakes wait_for_input, and the wait
// ends the run in the orderly way (see exit_signal); outside a wait the
// handler itself gives the terminal back (see arm_emergency_restore) and
// ends the process with 128 + the signal.  SIGABRT, SIGSEGV, SIGBUS, SIGFPE and SIGILL give
// the terminal back and then kill the process by the same signal.
// Interrupted system calls are restarted.  Safe to call again.
void catch_exit_signals();
// What a handler puts back when the process ends at once: `modes` on the
// terminal `fd`, then `bytes` written to it (cursor shown, keypad off,
// attributes reset).  A backend arms it once it has changed the terminal
// and disarms it when it has given the terminal back itself.
void arm_emergency_restore(int fd, const termios& modes, const char* bytes);
void disarm_emergency_restore();
// A job-control stop (SIGTSTP, which only kill sends: raw input has no
// suspend key) while the terminal is drawn on: the handler gives the
// terminal back as an exit would (see arm_emergency_restore), stops the
// process, and once it is continued puts `modes` on `fd` again, writes
// `bytes` (keypad mode) and wakes the wait as a resize does, so that the
// screen is drawn anew.  A SIGTSTP the program was started with ignored
// stays ignored.  disarm gives SIGTSTP back its default.
void arm_stop_and_continue(int fd, const termios& modes, const char* bytes);
void disarm_stop_and_continue();
// `modes` with raw input: no line editing and no echo, CR and LF kept
// apart, no signal keys (Ctrl-C and Ctrl-\ arrive as keys), eight-bit
// bytes; output as it was.  XON/XOFF flow control is turned off, unless
// `keep_flow_control` (a serial line, whose terminal paces the output with
// it): then it stays as it was.  One byte is a read.
termios raw_input_modes(const termios& modes, bool keep_flow_control = false);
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

// Blocks until `clock` reaches deadline_ns, reading nothing.  Calls
// act_on_signals() before every wait, so that a caught signal is acted on
// as soon as it wakes the wait.
template <class ActOnSignals>
void sleep_until(nanoseconds_t deadline_ns, Clock& clock, ActOnSignals act_on_signals) {
    for (;;) {
        act_on_signals();
        if (wait_for_input(-1, deadline_ns, clock) == Wakeup::deadline) return;
    }
}

// A key wait once input has ended for good: a wait with a deadline sleeps
// to it and returns -1; one without would hang and returns 27 (ESC) at once.
template <class ActOnSignals>
int wait_out(nanoseconds_t deadline_ns, Clock& clock, ActOnSignals act_on_signals) {
    if (deadline_ns == no_deadline) return key_esc;
    sleep_until(deadline_ns, clock, act_on_signals);
    return key_timeout;
}

// Keys decoded from the bytes of one file descriptor, and the key wait both
// POSIX keyboards make on it: an unfinished key is decided at its own time,
// the input's end turns every later wait into wait_out.
class DecodedInput {
   public:
    // Reads `fd` at most `read_size` bytes at a time (up to 256).
    DecodedInput(int fd, std::size_t read_size, KeyStream keys)
        : fd_(fd), read_size_(std::min<std::size_t>(read_size, 256)), keys_(std::move(keys)) {}

    // Blocks until a key or until `clock` reaches deadline_ns, as
    // Keyboard::read_key.  Calls act_on_signals() before every wait.
    template <class ActOnSignals>
    int read_key(nanoseconds_t deadline_ns, Clock& clock, ActOnSignals act_on_signals) {
        for (;;) {
            act_on_signals();
            int key = keys_.take(clock.now_ns());
            if (key >= 0) return key;
            if (ended_) return wait_out(deadline_ns, clock, act_on_signals);
            nanoseconds_t wake_ns = std::min(deadline_ns, keys_.decide_at());
            switch (wait_for_input(fd_, wake_ns, clock)) {
                case Wakeup::deadline:
                    if (clock.now_ns() >= deadline_ns) {
                        quiet_at_ns_ = clock.now_ns();
                        return keys_.take(quiet_at_ns_);
                    }
                    break;
                case Wakeup::input:
                case Wakeup::hung_up:
                    read_waiting_bytes(clock);
                    break;
                case Wakeup::signal:
                    break;
            }
        }
    }

    // Forgets the bytes of a key not yet decided.
    void clear() { keys_.clear(); }

    // True when the last wait ran out with nothing to read at most
    // `window_ns` before `now_ns`.
    bool quiet_since(nanoseconds_t now_ns, nanoseconds_t window_ns) const {
        return quiet_at_ns_ >= 0 && now_ns - quiet_at_ns_ <= window_ns;
    }

   private:
    // Input was ready: what there is of it.  Readable with nothing to read
    // is the end of input.
    void read_waiting_bytes(Clock& clock);

    int fd_;
    std::size_t read_size_;
    KeyStream keys_;
    bool ended_ = false;
    // When a wait last ran out with no input waiting; -1 before that.
    nanoseconds_t quiet_at_ns_ = -1;
};

// The drawn terminal on standard input and output, or null when it
// cannot be initialised (TERM unset or unknown, no cursor addressing).  At
// most one is open at a time.
std::unique_ptr<Backend> open_terminal_backend();
// The open terminal's last screen, then its modes given back and the
// cursor on a cleared row below that screen (see release_terminal).
// Nothing when none is open.
void finish_open_terminal();
// True when the terminal named by TERM can show the grid (it is known and
// can place the cursor).
bool terminal_type_is_usable();
// Keys from input_fd's bytes, nothing drawn.  A pipe's by its byte rules
// (CR and LF are Enter, ESC a key of its own), its text as characters of
// the locale.  A terminal there is put in raw input until exit (or
// give_back_raw_input): no echo and no signal keys, each key read as it is
// typed and decoded as on a drawn terminal.
std::unique_ptr<Backend> open_headless_backend(int input_fd);
void give_back_raw_input();

}  // namespace korval
