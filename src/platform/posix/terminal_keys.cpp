// Reading keys from the terminal: its bytes read from standard input and
// decoded whole (key_decoder.h), the waits woken by input and by the
// signals that end a run or resize the terminal, and the terminal backend
// built of its screen and keyboard.  Keys are not looked up in the
// terminal description: it lists only some of the keys a terminal sends,
// and a sequence it does not know would reach a field as text.
#include <termios.h>
#include <unistd.h>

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
          input_(STDIN_FILENO, 256,
                 KeyStream(locale_charset(), KeyStream::Source::terminal, escape_delay_ns)) {}

    void discard_typeahead() override {
        act_on_signals();
        // A wait that ran out an instant ago found nothing to read: there
        // is no typeahead to drop, and no flush to pay for (the countdown
        // comes here once a second).
        if (!input_.quiet_since(clock_.now_ns(), typeahead_window_ns))
            tcflush(STDIN_FILENO, TCIFLUSH);
        input_.clear();
    }

    int read_key(nanoseconds_t deadline_ns) override {
        return input_.read_key(deadline_ns, clock_, [this] { act_on_signals(); });
    }

    void pause(nanoseconds_t deadline_ns) override {
        sleep_until(deadline_ns, clock_, [this] { act_on_signals(); });
    }

   private:
    void act_on_signals() {
        if (int signal = exit_signal()) {
            screen_.restore();
            exit_for_signal(signal);
        }
        if (take_resize()) screen_.resized();
    }

    TerminalScreen& screen_;
    Clock& clock_;
    DecodedInput input_;
    // Input that comes within this long of a wait running out empty came
    // while the next wait was being set up: it is not the typeahead of a
    // key pressed before the wait.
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
