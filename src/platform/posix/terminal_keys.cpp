// Reading keys from the terminal: its bytes read from standard input and
// decoded whole (key_decoder.h), the waits woken by input and by the
// signals that end a run or resize the terminal, and the terminal backend
// built of its screen and keyboard.  ncurses never reads the input: its
// terminal description lists only some of the keys a terminal sends, and
// a sequence it does not know would reach a field as text.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/backend_parts.h"
#include "platform/posix/platform.h"
#include "platform/posix/terminal_screen.h"

namespace korval {

namespace {

class TerminalKeyboard : public Keyboard {
   public:
    TerminalKeyboard(TerminalScreen& screen, Clock& clock)
        : screen_(screen),
          clock_(clock),
          keys_(locale_charset(), KeyStream::Source::terminal, escape_delay_ns) {}

    void discard_typeahead() override {
        act_on_signals();
        // A wait that ran out an instant ago found nothing to read: there
        // is no typeahead to drop, and no flush to pay for (the countdown
        // comes here once a second).
        nanoseconds_t since_quiet = clock_.now_ns() - quiet_at_ns_;
        if (quiet_at_ns_ < 0 || since_quiet > typeahead_window_ns) tcflush(STDIN_FILENO, TCIFLUSH);
        keys_.clear();
    }

    int read_key(nanoseconds_t deadline_ns) override {
        for (;;) {
            act_on_signals();
            int key = keys_.take(clock_.now_ns());
            if (key >= 0) return key;
            if (ended_) return wait_out(deadline_ns, clock_, [this] { act_on_signals(); });
            // An unfinished key is decided at its own time, before the deadline.
            nanoseconds_t wake_ns = std::min(deadline_ns, keys_.decide_at());
            switch (wait_for_input(STDIN_FILENO, wake_ns, clock_)) {
                case Wakeup::deadline:
                    if (clock_.now_ns() >= deadline_ns) {
                        quiet_at_ns_ = clock_.now_ns();
                        return keys_.take(quiet_at_ns_);
                    }
                    break;
                case Wakeup::input:
                case Wakeup::hung_up:
                    read_waiting_bytes();
                    break;
                case Wakeup::signal:
                    break;
            }
        }
    }

    void pause(nanoseconds_t deadline_ns) override {
        sleep_until(deadline_ns, clock_, [this] { act_on_signals(); });
    }

   private:
    // Input was ready: what there is of it.  Readable with nothing to read
    // is the end of input.
    void read_waiting_bytes() {
        char bytes[256];
        ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n > 0) {
            keys_.add(std::string_view(bytes, static_cast<std::size_t>(n)), clock_.now_ns());
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            ended_ = true;
            keys_.end_input();
        }
    }

    void act_on_signals() {
        if (int signal = exit_signal()) {
            screen_.restore();
            exit_for_signal(signal);
        }
        if (take_resize()) screen_.resized();
    }

    TerminalScreen& screen_;
    Clock& clock_;
    KeyStream keys_;
    bool ended_ = false;
    // When a wait last ran out with no input waiting; -1 before that.
    nanoseconds_t quiet_at_ns_ = -1;
    // Input that came since then came while the next wait was being set
    // up: it is not the typeahead of a key pressed before the wait.
    static constexpr nanoseconds_t typeahead_window_ns = 1000000;
};

using TerminalBackend = ScreenBackend<MonotonicClock, TerminalScreen, TerminalKeyboard>;

}  // namespace

void finish_open_terminal() {
    TerminalBackend::finish_open_for_a_line();
}

std::unique_ptr<Backend> open_terminal_backend() {
    return TerminalBackend::open_one();
}

}  // namespace korval
