// The headless backend: keys are bytes from standard input, nothing is
// drawn, and once the input ends every wait runs to its deadline.
#include <unistd.h>

#include <cerrno>

#include "screen/terminal_platform.h"

namespace korval {

namespace {

// A byte as the kit's callers expect the key: CR or LF is Enter, DEL is
// Backspace, everything else its own code.
int key_of_byte(unsigned char byte) {
    if (byte == '\n' || byte == '\r') return 13;
    if (byte == 127) return 8;
    return byte;
}

class HeadlessKeyboard : public Keyboard {
   public:
    HeadlessKeyboard(int input_fd, Clock& clock) : input_fd_(input_fd), clock_(clock) {}

    // A pipe has no stale typing: everything in it was meant as keys.
    void discard_typeahead() override {}

    int read_key(nanoseconds_t deadline_ns) override {
        for (;;) {
            end_run_on_signal();
            if (ended_) return wait_out(deadline_ns, clock_, end_run_on_signal);
            switch (wait_for_input(input_fd_, deadline_ns, clock_)) {
                case Wakeup::deadline:
                    return -1;
                case Wakeup::input:
                case Wakeup::hung_up: {
                    int key = read_byte();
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
    // One byte per read, so that input after the last key used stays for
    // whoever reads standard input next.  -1 when there is none (yet).
    int read_byte() {
        unsigned char byte;
        ssize_t n = read(input_fd_, &byte, 1);
        if (n == 1) return key_of_byte(byte);
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
        return -1;
    }

    static void end_run_on_signal() {
        if (int signal = exit_signal()) exit_for_signal(signal);
    }

    int input_fd_;
    Clock& clock_;
    bool ended_ = false;
};

class HeadlessBackend : public Backend {
   public:
    explicit HeadlessBackend(int input_fd) : keyboard_(input_fd, clock_) {}
    Keyboard& keyboard() override { return keyboard_; }
    Clock& clock() override { return clock_; }
    Display* display() override { return nullptr; }
    bool is_terminal() const override { return false; }

   private:
    MonotonicClock clock_;
    HeadlessKeyboard keyboard_;
};

}  // namespace

std::unique_ptr<Backend> open_headless_backend(int input_fd) {
    return std::make_unique<HeadlessBackend>(input_fd);
}

}  // namespace korval
