// What the terminal and the headless backends share: the monotonic clock,
// the signals that end a run, and the one blocking wait both are built on.
#pragma once

#include <termios.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "screen/backend.h"
#include "screen/decoded_input.h"
#include "screen/key_decoder.h"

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
// A job-control stop while the terminal is in the program's modes: a
// SIGTSTP (which only kill sends: raw input has no suspend key) is caught,
// and the handler gives the terminal back as an exit would (see
// arm_emergency_restore) and stops the process.  Whenever the process is
// continued (SIGCONT), after that stop or after a SIGSTOP, which cannot be
// caught and leaves the terminal to the shell's modes, the handler puts
// `modes` on `fd` again, writes `bytes` (keypad mode) and wakes the wait,
// which reports the job resumed, so that the screen is drawn anew.  A
// SIGTSTP the program was started with ignored stays ignored.  disarm
// gives both signals back the actions they had.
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
// True once for every batch of continues (see arm_stop_and_continue) since
// the last call.
bool take_resume();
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

// A descriptor's bytes as a keyboard reads them (DecodedInput), with the
// waits woken by the caught signals: an exit signal ends the run (the
// terminal given back by `give_back` first, then exit_for_signal), a resize
// and a continued job are reported.
class SignalledInput : public ByteInput {
   public:
    // Reads `fd` at most `read_size` bytes at a time.
    SignalledInput(int fd, std::size_t read_size, Clock& clock, std::function<void()> give_back)
        : fd_(fd), read_size_(read_size), clock_(clock), give_back_(std::move(give_back)) {}

    Wakeup wait(nanoseconds_t deadline_ns, bool bytes_too) override;
    long read(char* buffer, std::size_t size) override;

   private:
    int fd_;
    std::size_t read_size_;
    Clock& clock_;
    std::function<void()> give_back_;
};

// What the terminal's description (loaded by the screen) says of its
// keys' forms: ESC [ M is its mouse prefix (kmous) and none of its keys.
KeyForms terminal_key_forms();

// The drawn terminal on standard input and output, or null when it
// cannot be initialised (TERM unset or unknown, no cursor addressing).  At
// most one is open at a time.
std::unique_ptr<Backend> open_terminal_backend();
// The open terminal's modes given back and the cursor on a cleared row
// below its last screen (see release_terminal).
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
