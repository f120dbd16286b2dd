// Reading keys from the terminal: ncurses' keys as the PC's codes, the
// waits woken by input and by the signals that end a run or resize the
// terminal, and the terminal backend built of its screen and keyboard.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/backend_parts.h"
#include "platform/posix/platform.h"
#include "platform/posix/terminal_screen.h"
#include "screen/keys.h"

namespace korval {

namespace {

// What get_wch read, as the kit's callers expect the key.
int key_code(int status, wint_t wch) {
    if (status == KEY_CODE_YES) {
        if (wch == KEY_BACKSPACE) return key_backspace;
        if (wch == KEY_ENTER) return key_enter;
        return key_none;  // cursor, function and other keys without a character
    }
    if (wch == 127 || wch == key_backspace) return key_backspace;
    // Enter sends CR (nonl keeps it so); LF is Ctrl-J, an other key.
    if (wch == '\r') return key_enter;
    // Any other character as the PC would have given it: ASCII as itself,
    // the rest as its code page 437 byte, or 0 when the code page has none.
    return cp437_of_unicode(static_cast<char32_t>(wch));
}

class TerminalKeyboard : public Keyboard {
   public:
    TerminalKeyboard(TerminalScreen& screen, Clock& clock) : screen_(screen), clock_(clock) {}

    void discard_typeahead() override {
        act_on_signals();
        flushinp();
    }

    int read_key(nanoseconds_t deadline_ns) override {
        for (;;) {
            act_on_signals();
            int key = take_key();
            if (key >= 0) return key;
            if (ended_) return wait_out(deadline_ns, clock_, [this] { act_on_signals(); });
            switch (wait_for_input(STDIN_FILENO, deadline_ns, clock_)) {
                case Wakeup::deadline:
                    return key_timeout;
                case Wakeup::hung_up:
                    ended_ = true;
                    break;
                case Wakeup::input:
                    if (take_key_or_end(key)) return key;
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
    // The next key, or -1.  Alt+key reaches a terminal as ESC and the key:
    // ncurses waits the ESC delay for what follows an ESC, so a key it
    // already holds behind one came with it, and the two are one key
    // without a character (code 0), as Alt+letter is on the PC.
    int take_key() {
        int key = take_one_key();
        if (key != key_esc) return key;
        return take_one_key() >= 0 ? key_none : key_esc;
    }

    // The next key ncurses has (it may hold keys read ahead), or -1.  A
    // resize is never a key: it redraws, and the wait goes on.
    int take_one_key() {
        for (;;) {
            wint_t wch = 0;
            int status = get_wch(&wch);
            if (status == ERR) return -1;
            if (status == KEY_CODE_YES && wch == KEY_RESIZE) {
                screen_.follow_size();
                continue;
            }
            return key_code(status, wch);
        }
    }

    // Input was ready.  Bytes that are only part of a key leave nothing to
    // read; readable with nothing to read is the end of input.
    bool take_key_or_end(int& key) {
        key = take_key();
        if (key >= 0) return true;
        int waiting = 0;
        if (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting == 0 && still_readable())
            ended_ = true;
        return false;
    }

    static bool still_readable() {
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        return poll(&input, 1, 0) == 1 && (input.revents & POLLIN);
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
    bool ended_ = false;
};

using TerminalBackend = ScreenBackend<MonotonicClock, TerminalScreen, TerminalKeyboard>;

}  // namespace

void finish_open_terminal() {
    TerminalBackend::finish_open();
}

std::unique_ptr<Backend> open_terminal_backend() {
    return TerminalBackend::open_one();
}

}  // namespace korval
