// The headless backend: keys are bytes from standard input, nothing is
// drawn, and once the input ends every wait runs to its deadline.  On a
// terminal that cannot be drawn on, the terminal is put in raw input for
// the run, so that each key acts as it is typed.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/backend_parts.h"
#include "platform/piped_keys.h"
#include "platform/posix/platform.h"
#include "screen/keys.h"

namespace korval {

namespace {

// How long the bytes of one key may trail its ESC, as in the terminal.
constexpr nanoseconds_t esc_delay_ns = 25'000'000;

// A byte typed on a terminal: only CR is Enter (LF is Ctrl-J, code 10);
// DEL and Ctrl-H are Backspace.
int key_of_typed_byte(unsigned char byte) {
    if (byte == 127) return key_backspace;
    return byte;
}

// A terminal in raw input: no line editing and no echo, CR and LF kept
// apart; signals (Ctrl-C) and output as they were.  Put back at exit, and
// by the signal handlers when the process ends at once.
class RawInput {
   public:
    bool take(int fd) {
        if (tcgetattr(fd, &before_) != 0) return false;
        termios raw = before_;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
        raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;
        fd_ = fd;
        arm_emergency_restore(fd, before_, "");
        return true;
    }

    void give_back() {
        if (fd_ < 0) return;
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

class HeadlessKeyboard : public Keyboard {
   public:
    HeadlessKeyboard(int input_fd, bool typed, Clock& clock)
        : input_fd_(input_fd), typed_(typed), clock_(clock) {}

    // A pipe has no stale typing: everything in it was meant as keys.
    void discard_typeahead() override {
        if (typed_) tcflush(input_fd_, TCIFLUSH);
    }

    int read_key(nanoseconds_t deadline_ns) override {
        for (;;) {
            end_run_on_signal();
            if (ended_) return wait_out(deadline_ns, clock_, end_run_on_signal);
            switch (wait_for_input(input_fd_, deadline_ns, clock_)) {
                case Wakeup::deadline:
                    return key_timeout;
                case Wakeup::input:
                case Wakeup::hung_up: {
                    int key = read_key_bytes();
                    if (key >= 0) return key;
                    break;
                }
                case Wakeup::signal:
                    break;
            }
        }
    }

    void pause(nanoseconds_t deadline_ns) override {
        sleep_until(deadline_ns, clock_, end_run_on_signal);
    }

   private:
    int read_key_bytes() {
        int byte = read_byte();
        if (byte < 0) return -1;
        if (!typed_) return key_of_piped_byte(static_cast<unsigned char>(byte));
        if (byte == key_esc) return key_after_esc();
        return key_of_typed_byte(static_cast<unsigned char>(byte));
    }

    // An ESC with more bytes close behind is one key without a character
    // (Alt+key, a cursor or function key), code 0; alone it is ESC.
    int key_after_esc() {
        int next = byte_within_esc_delay();
        if (next < 0) return key_esc;
        if (next == '[') {
            // A control sequence runs to its final byte, '@' to '~'.
            for (int byte = byte_within_esc_delay(); byte >= 0 && (byte < '@' || byte > '~');
                 byte = byte_within_esc_delay()) {
            }
        } else if (next == 'O') {
            byte_within_esc_delay();
        }
        return key_none;
    }

    int byte_within_esc_delay() {
        nanoseconds_t deadline = clock_.now_ns() + esc_delay_ns;
        for (;;) {
            end_run_on_signal();
            switch (wait_for_input(input_fd_, deadline, clock_)) {
                case Wakeup::deadline:
                    return -1;
                case Wakeup::input:
                case Wakeup::hung_up:
                    return read_byte();
                case Wakeup::signal:
                    break;
            }
        }
    }

    // One byte per read, so that input after the last key used stays for
    // whoever reads standard input next.  -1 when there is none (yet).
    int read_byte() {
        unsigned char byte;
        ssize_t n = read(input_fd_, &byte, 1);
        if (n == 1) return byte;
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
        return -1;
    }

    static void end_run_on_signal() {
        if (int signal = exit_signal()) {
            raw_input.give_back();
            exit_for_signal(signal);
        }
    }

    int input_fd_;
    bool typed_;
    Clock& clock_;
    bool ended_ = false;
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
