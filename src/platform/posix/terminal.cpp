// The ncursesw terminal: shows the kit's 80 x 25 grid (centred in a larger
// terminal, clipped in a smaller one), reads keys, and leaves the terminal
// as it found it on every way out.
//
// The renderer keeps the grid it last showed and hands ncurses only the
// cells that changed; ncurses then sends the difference in one write.
// The alternate screen is not used: what the program shows last (a cleared
// screen, or the menu after a failed hand-off) stays in the terminal.
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <map>
#include <string>

// After the system headers: curses.h defines macros (timeout, clear) that
// would clash with them.
#include <curses.h>
#include <term.h>

#include "platform/backend_parts.h"
#include "platform/posix/platform.h"

namespace korval {

namespace {

// CGA colour numbers (blue is 1, red 4) in curses' ANSI order.
constexpr short cga_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr unsigned char blank_attribute = 7;

// The largest terminal believed: a pty can be given any size up to 65535
// x 65535 and ncurses keeps a few cells in memory for every cell of it.
constexpr int most_lines = 1000;
constexpr int most_columns = 1000;

// A size in cells as ncurses is to take it: at most the bound, or 0 when
// the source gives none.
struct Size {
    int rows = 0;
    int cols = 0;
};

Size bounded(long rows, long cols) {
    if (rows <= 0 || cols <= 0) return {};
    return {static_cast<int>(rows < most_lines ? rows : most_lines),
            static_cast<int>(cols < most_columns ? cols : most_columns)};
}

Size kernel_size() {
    winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
    return bounded(size.ws_row, size.ws_col);
}

// ncurses takes LINES and COLUMNS over the kernel's size, as they come, and
// keeps a few cells in memory for every cell they claim.  The grid needs
// only the terminal's real size, to be centred in it: the kernel's,
// bounded, handed to ncurses through those variables; where the kernel
// gives none, the terminal description's.
void choose_start_size() {
    Size size = kernel_size();
    if (size.rows == 0) {
        unsetenv("LINES");
        unsetenv("COLUMNS");
        return;
    }
    setenv("LINES", std::to_string(size.rows).c_str(), 1);
    setenv("COLUMNS", std::to_string(size.cols).c_str(), 1);
}

bool is_capability(const char* s) {
    return s != nullptr && s != reinterpret_cast<char*>(-1);
}

// Code page 437 in a locale without Unicode: the line-drawing set for
// frames and blocks (double lines become single), '?' for the rest.
// clang-format off
chtype acs_glyph(unsigned char ch) {
    switch (ch) {
        case 179: case 186: return ACS_VLINE;
        case 196: case 205: return ACS_HLINE;
        case 218: case 201: case 213: case 214: return ACS_ULCORNER;
        case 191: case 187: case 183: case 184: return ACS_URCORNER;
        case 192: case 200: case 211: case 212: return ACS_LLCORNER;
        case 217: case 188: case 189: case 190: return ACS_LRCORNER;
        case 195: case 198: case 199: case 204: return ACS_LTEE;
        case 180: case 181: case 182: case 185: return ACS_RTEE;
        case 193: case 202: case 207: case 208: return ACS_BTEE;
        case 194: case 203: case 209: case 210: return ACS_TTEE;
        case 197: case 206: case 215: case 216: return ACS_PLUS;
        case 176: case 177: case 178: return ACS_CKBOARD;
        case 219: case 220: case 221: case 222: case 223: case 254: return ACS_BLOCK;
        case 248: return ACS_DEGREE;
        case 241: return ACS_PLMINUS;
        case 242: return ACS_GEQUAL;
        case 243: return ACS_LEQUAL;
        case 227: return ACS_PI;
        case 156: return ACS_STERLING;
        case 7: case 249: case 250: return ACS_BULLET;
        case 4: return ACS_DIAMOND;
        case 24: case 30: return ACS_UARROW;
        case 25: case 31: return ACS_DARROW;
        case 16: case 26: return ACS_RARROW;
        case 17: case 27: return ACS_LARROW;
        case 0: case 255: return ' ';
        default: return ch >= 32 && ch < 127 ? ch : '?';
    }
}
// clang-format on

// Code page 437 in a Unicode locale; anything that would not take exactly
// one cell becomes '?', so that the grid keeps its columns.
wchar_t unicode_glyph(unsigned char ch) {
    if (ch == 0) return L' ';
    auto glyph = static_cast<wchar_t>(cp437_to_unicode(ch));
    return wcwidth(glyph) == 1 ? glyph : L'?';
}

// What get_wch read, as the kit's callers expect the key.
int key_code(int status, wint_t wch) {
    if (status == KEY_CODE_YES) {
        if (wch == KEY_BACKSPACE) return 8;
        if (wch == KEY_ENTER) return 13;
        return 0;  // cursor, function and other keys without a character
    }
    if (wch == 127 || wch == 8) return 8;
    // Enter sends CR (nonl keeps it so); LF is Ctrl-J, an other key.
    if (wch == '\r') return 13;
    // Any other character as the PC would have given it: ASCII as itself,
    // the rest as its code page 437 byte, or 0 when the code page has none.
    return cp437_of_unicode(static_cast<char32_t>(wch));
}

// How one attribute byte looks on this terminal.
struct Look {
    attr_t attrs = A_NORMAL;
    short pair = 0;
};

class TerminalScreen : public Display {
   public:
    ~TerminalScreen() override {
        restore();
        if (screen_) delscreen(screen_);
    }

    // Starts curses on standard input and output.  False (and the terminal
    // untouched) when it cannot be used.
    bool open() {
        // LC_CTYPE only: the character set is all the terminal needs, and
        // the rest of the program keeps the C locale's rules.
        setlocale(LC_CTYPE, "");
        unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        if (!terminal_type_is_usable()) return false;
        termios shell_modes;
        bool modes_known = tcgetattr(STDOUT_FILENO, &shell_modes) == 0;
        choose_start_size();
        screen_ = newterm(nullptr, stdout, stdin);
        if (!screen_) return false;
        stay_on_main_screen();
        keep_keypad_numeric();
        raw();
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        keypad(stdscr, TRUE);
        meta(stdscr, TRUE);
        nodelay(stdscr, TRUE);
        set_escdelay(25);
        start_colours();
        place_grid();
        if (modes_known) arm_emergency_restore(STDOUT_FILENO, shell_modes, leaving_bytes().c_str());
        return true;
    }

    void present(const Grid& grid, const CursorState& cursor) override {
        if (restored_) return;
        for (int row = 0; row < screen_rows; ++row)
            for (int col = 0; col < screen_cols; ++col)
                if (!shown_valid_ || grid.cells[row][col] != shown_.cells[row][col])
                    put(row, col, grid.cells[row][col]);
        shown_ = grid;
        shown_valid_ = true;
        cursor_ = cursor;
        place_cursor();
        refresh();
    }

    // The terminal changed size (SIGWINCH): shows the last grid again,
    // placed anew.
    void resized() {
        if (restored_) return;
        Size size = kernel_size();
        if (size.rows > 0) resizeterm(size.rows, size.cols);
        redraw();
    }

    // ncurses reported a new size itself (KEY_RESIZE, also queued by our own
    // resizeterm): redraws only when the grid is not yet placed for it.
    void follow_size() {
        if (!restored_ && (LINES != placed_lines_ || COLS != placed_cols_)) redraw();
    }

    // Gives the terminal back its modes (echo, cooked input, cursor shown,
    // keypad off).  The last screen stays; a cleared one is left with the
    // cursor at its top, as a cleared terminal has it.  Idempotent.
    void restore() {
        if (!screen_ || restored_) return;
        restored_ = true;
        disarm_emergency_restore();
        bool blank = shown_valid_ && is_blank(shown_);
        endwin();
        const char* home = tigetstr(const_cast<char*>("home"));
        if (blank && is_capability(home)) tputs(home, 1, putchar);
        std::fflush(stdout);
    }

   private:
    // newterm has already queued the switch to the alternate screen.  An
    // endwin sends it at once together with the switch back, and the first
    // refresh takes the screen up again; both capabilities are blanked in
    // between, so that neither that refresh nor a later endwin switches.
    // Leaving the screen once also lets ncurses batch its output: until a
    // screen has been left and taken up again it flushes at every cursor
    // move, which sends a frame out a row per write.
    static void stay_on_main_screen() {
        endwin();
        for (const char* name : {"smcup", "rmcup"}) {
            char* switch_screen = tigetstr(const_cast<char*>(name));
            if (is_capability(switch_screen)) switch_screen[0] = '\0';
        }
    }

    // What endwin would send to give the terminal back: cursor shown, keypad
    // off, attributes reset; padding ("$<5>", which tputs turns into delays)
    // left out.
    static std::string leaving_bytes() {
        std::string bytes;
        for (const char* name : {"sgr0", "cnorm", "rmkx"}) {
            const char* capability = tigetstr(const_cast<char*>(name));
            if (!is_capability(capability)) continue;
            for (const char* p = capability; *p; ++p) {
                const char* end = p[0] == '$' && p[1] == '<' ? std::strchr(p, '>') : nullptr;
                if (end)
                    p = end;
                else
                    bytes += *p;
            }
        }
        return bytes;
    }

    void redraw() {
        place_grid();
        clear();
        if (!shown_valid_) {
            refresh();
            return;
        }
        shown_valid_ = false;
        present(shown_, cursor_);
    }

    // Keypad mode is wanted for the cursor and function keys only: the
    // numeric keypad stays numeric, so that its digits and Enter type as
    // the PC's with Num Lock on (48-57, 13) instead of escape sequences the
    // terminal description may not even list.  Where the keypad is found
    // in application mode all the same, its Enter still reads as Enter.
    static void keep_keypad_numeric() {
        char* transmit = tigetstr(const_cast<char*>("smkx"));
        if (is_capability(transmit)) {
            if (char* application_keypad = std::strstr(transmit, "\033="))
                std::memmove(application_keypad, application_keypad + 2,
                             std::strlen(application_keypad + 2) + 1);
        }
        if (key_defined("\033OM") == 0) define_key("\033OM", KEY_ENTER);
    }

    void start_colours() {
        if (!has_colors() || start_color() != OK) return;
        colours_ = COLORS;
        use_default_colors();
    }

    void place_grid() {
        placed_lines_ = LINES;
        placed_cols_ = COLS;
        top_ = LINES > screen_rows ? (LINES - screen_rows) / 2 : 0;
        left_ = COLS > screen_cols ? (COLS - screen_cols) / 2 : 0;
    }

    static bool is_blank(const Grid& grid) {
        for (const auto& row : grid.cells)
            for (const Cell& cell : row)
                if (cell.ch != ' ' || cell.attr != blank_attribute) return false;
        return true;
    }

    void put(int row, int col, Cell cell) {
        int y = row + top_, x = col + left_;
        if (y >= LINES || x >= COLS) return;  // clipped
        Look look = look_of(cell);
        if (unicode_) {
            wchar_t text[2] = {unicode_glyph(cell.ch), L'\0'};
            cchar_t wide;
            setcchar(&wide, text, look.attrs, look.pair, nullptr);
            mvadd_wch(y, x, &wide);
        } else {
            mvaddch(y, x, acs_glyph(cell.ch) | look.attrs | COLOR_PAIR(look.pair));
        }
    }

    // A blank in attribute 7 is what a screen clear leaves: it shows in the
    // terminal's own colours.  Everything else in its CGA colours.
    Look look_of(Cell cell) {
        if (cell.ch == ' ' && cell.attr == blank_attribute) return {};
        if (!looks_known_[cell.attr]) {
            looks_[cell.attr] = make_look(cell.attr);
            looks_known_[cell.attr] = true;
        }
        return looks_[cell.attr];
    }

    Look make_look(unsigned char attr) {
        Look look;
        int fg = attr & 15, bg = (attr >> 4) & 7;
        bool bright = fg & 8;
        if (attr & 0x80) look.attrs |= A_BLINK;
        if (colours_ == 0) {
            if (bright) look.attrs |= A_BOLD;
            return look;
        }
        short fg_colour = cga_to_curses[fg & 7];
        if (bright && colours_ >= 16)
            fg_colour = static_cast<short>(fg_colour + 8);
        else if (bright)
            look.attrs |= A_BOLD;
        look.pair = pair_for(fg_colour, cga_to_curses[bg]);
        return look;
    }

    // Colour pairs are made as they are first needed; when the terminal
    // runs out of them the default pair stands in.
    short pair_for(short fg, short bg) {
        int key = fg * 256 + bg;
        auto found = pairs_.find(key);
        if (found != pairs_.end()) return found->second;
        short pair = 0;
        if (next_pair_ < COLOR_PAIRS && next_pair_ <= SHRT_MAX &&
            init_pair(next_pair_, fg, bg) == OK)
            pair = static_cast<short>(next_pair_++);
        pairs_[key] = pair;
        return pair;
    }

    void place_cursor() {
        int y = cursor_.row + top_, x = cursor_.col + left_;
        bool visible = cursor_.visible && y < LINES && x < COLS;
        if (visible) move(y, x);
        int wanted = visible ? 1 : 0;
        if (wanted != cursor_shown_) {
            curs_set(wanted);
            cursor_shown_ = wanted;
        }
    }

    SCREEN* screen_ = nullptr;
    bool restored_ = false;
    bool unicode_ = false;
    int colours_ = 0;
    int top_ = 0, left_ = 0;  // where grid row 0, column 0 is shown
    int placed_lines_ = 0, placed_cols_ = 0;
    Grid shown_;
    bool shown_valid_ = false;
    CursorState cursor_;
    int cursor_shown_ = -1;
    Look looks_[256];
    bool looks_known_[256] = {};
    std::map<int, short> pairs_;
    int next_pair_ = 1;
};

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
                    return -1;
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
        if (key != 27) return key;
        return take_one_key() >= 0 ? 0 : 27;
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

// Looks the terminal up before curses starts on it: newterm on an unknown
// or generic terminal fails (and keeps memory it never frees).  A terminal
// that cannot place the cursor cannot show the grid.
bool terminal_type_is_usable() {
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return false;
    bool addressable = is_capability(tigetstr(const_cast<char*>("cup")));
    del_curterm(cur_term);
    return addressable;
}

void finish_open_terminal() {
    TerminalBackend::finish_open();
}

std::unique_ptr<Backend> open_terminal_backend() {
    return TerminalBackend::open_one();
}

}  // namespace korval
