// Reading keys from the terminal: its bytes read from standard input and
// decoded whole (decoded_input.h), the waits woken by input and by the
// signals that end a run, resize the terminal or continue the process,
// and the terminal backend built of its screen and keyboard.  Keys are not
// looked up in the terminal description: it lists only some of the keys a
// terminal sends, and a sequence it does not know would reach a field as
// text.  Only whether ESC [ M is its mouse prefix comes from there.
#include <unistd.h>

#include <optional>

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
          bytes_(STDIN_FILENO, 256, clock, [&screen] { screen.restore(); }) {}

    void discard_typeahead() override { input().discard_typeahead(); }

    int read_key(nanoseconds_t deadline_ns) override {
        return placed_anew(input().read_key(deadline_ns));
    }

    int pause(nanoseconds_t deadline_ns) override {
        return placed_anew(input().pause(deadline_ns));
    }

   private:
    // Made at the first wait: the keys' forms come from the terminal's
    // description, which the screen loads once the keyboard is built.
    DecodedInput& input() {
        if (!input_)
            input_.emplace(bytes_, clock_,
                           KeyStream(locale_charset(), KeyStream::Source::terminal, escape_delay_ns,
                                     terminal_key_forms()));
        return *input_;
    }

    // A resize or a continue: the grid is placed for the terminal's size
    // before the kit draws it anew.
    int placed_anew(int result) {
        if (result == input_resized || result == input_resumed) screen_.resized();
        return result;
    }

    TerminalScreen& screen_;
    Clock& clock_;
    SignalledInput bytes_;
    std::optional<DecodedInput> input_;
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
