// Taking the terminal: curses started on standard input and output at the
// terminal's real size, kept on the main screen, the keypad numeric; and
// giving it back, on every way out.
//
// The alternate screen is not used: what the program shows last (a cleared
// screen, or the menu after a failed hand-off) stays in the terminal.
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/posix/platform.h"
#include "platform/posix/terminal_screen.h"

// After curses.h.
#include <term.h>

namespace korval {

namespace {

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

}  // namespace

bool is_capability(const char* s) {
    return s != nullptr && s != reinterpret_cast<char*>(-1);
}

TerminalScreen::~TerminalScreen() {
    restore();
    if (screen_) delscreen(screen_);
}

bool TerminalScreen::open() {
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

void TerminalScreen::resized() {
    if (restored_) return;
    Size size = kernel_size();
    if (size.rows > 0) resizeterm(size.rows, size.cols);
    redraw();
}

void TerminalScreen::follow_size() {
    if (!restored_ && (LINES != placed_lines_ || COLS != placed_cols_)) redraw();
}

void TerminalScreen::restore() {
    if (!screen_ || restored_) return;
    restored_ = true;
    disarm_emergency_restore();
    bool blank = blank_shown_;
    endwin();
    const char* home = tigetstr(const_cast<char*>("home"));
    if (blank && is_capability(home)) tputs(home, 1, putchar);
    std::fflush(stdout);
}

void TerminalScreen::stay_on_main_screen() {
    endwin();
    for (const char* name : {"smcup", "rmcup"}) {
        char* switch_screen = tigetstr(const_cast<char*>(name));
        if (is_capability(switch_screen)) switch_screen[0] = '\0';
    }
}

std::string TerminalScreen::leaving_bytes() {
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

void TerminalScreen::keep_keypad_numeric() {
    char* transmit = tigetstr(const_cast<char*>("smkx"));
    if (is_capability(transmit)) {
        if (char* application_keypad = std::strstr(transmit, "\033="))
            std::memmove(application_keypad, application_keypad + 2,
                         std::strlen(application_keypad + 2) + 1);
    }
    if (key_defined("\033OM") == 0) define_key("\033OM", KEY_ENTER);
}

void TerminalScreen::start_colours() {
    if (!has_colors() || start_color() != OK) return;
    colours_ = COLORS;
    use_default_colors();
}

void TerminalScreen::place_grid() {
    placed_lines_ = LINES;
    placed_cols_ = COLS;
    top_ = LINES > screen_rows ? (LINES - screen_rows) / 2 : 0;
    left_ = COLS > screen_cols ? (COLS - screen_cols) / 2 : 0;
}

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

}  // namespace korval
