// The headless backend: keys are bytes from standard input, nothing is
// drawn, and once the input ends every wait runs to its deadline.  On a
// terminal that cannot be drawn on, the terminal is put in raw input for
// the run (and again after a job-control stop), so that each key acts as
// it is typed.
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/backend_parts.h"
#include "platform/posix/platform.h"

namespace korval {

namespace {

// A terminal in raw input: no line editing and no echo, CR and LF kept
// apart, Ctrl-C and Ctrl-\ keys as on a drawn terminal; output as it was.
// Put back at exit, and by the signal handlers when the process ends at
// once.
class RawInput {
   public:
    bool take(int fd) {
        if (tcgetattr(fd, &before_) != 0) return false;
        termios raw = raw_input_modes(before_);
        if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;
        fd_ = fd;
        arm_emergency_restore(fd, before_, "");
        arm_stop_and_continue(fd, raw, "");
        return true;
    }

    void give_back() {
        if (fd_ < 0) return;
        disarm_stop_and_continue();
        disarm_emergency_restore();
        tcsetattr(fd_, TCSANOW, &before_);
        fd_ = -1;
    }

   private:
    int fd_ = -1;
    termios before_ = {};
};

RawInput raw_input;

extern "C" void give_back_raw_input_at_exit() {
    raw_input.give_back();
}

// The keys of standard input.  One byte per read, so that input after the
// last key used stays for whoever reads standard input next.
class HeadlessKeyboard : public Keyboard {
   public:
    HeadlessKeyboard(int input_fd, bool typed, Clock& clock)
        : bytes_(input_fd, 1, clock, give_back_raw_input),
          input_(bytes_, clock,
                 KeyStream(locale_charset(),
                           typed ? KeyStream::Source::terminal : KeyStream::Source::pipe,
                           typed ? escape_delay_ns : no_deadline)) {}

    void discard_typeahead() override { input_.discard_typeahead(); }
    int read_key(nanoseconds_t deadline_ns) override { return input_.read_key(deadline_ns); }
    int pause(nanoseconds_t deadline_ns) override { return input_.pause(deadline_ns); }

   private:
    SignalledInput bytes_;
    DecodedInput input_;
};

}  // namespace

std::unique_ptr<Backend> open_headless_backend(int input_fd) {
    bool typed = isatty(input_fd) && raw_input.take(input_fd);
    if (typed) {
        static bool registered = std::atexit(give_back_raw_input_at_exit) == 0;
        (void)registered;
    }
    return std::make_unique<HeadlessBackend<MonotonicClock, HeadlessKeyboard>>(input_fd, typed);
}

void give_back_raw_input() {
    raw_input.give_back();
}

}  // namespace korval
