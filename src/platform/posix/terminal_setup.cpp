// Taking the terminal: curses started on standard output at the terminal's
// real size, kept on the main screen, the keypad in application mode; and
// giving it back, on every way out.
//
// The alternate screen is not used: what the program shows last (a cleared
// screen, or the menu after a failed hand-off) stays in the terminal.
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// Linux numbers its pseudo-terminals' terminal ends with these majors.
constexpr unsigned first_pty_major = 136, last_pty_major = 143;

bool is_pseudo_terminal(int fd) {
#ifdef __linux__
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    unsigned m = major(st.st_rdev);
    return m >= first_pty_major && m <= last_pty_major;
#else
    (void)fd;
    return false;
#endif
}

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

// Sends a capability string at once, padding and all: between curses'
// refreshes, whose output is all flushed, so that it keeps its place.
void send(const std::string& capability) {
    if (capability.empty()) return;
    tputs(capability.c_str(), 1, putchar);
    std::fflush(stdout);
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
    output_lags_ = !is_pseudo_terminal(STDOUT_FILENO);
    choose_start_size();
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) return false;
    stay_on_main_screen();
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    meta(stdscr, TRUE);
    // The keys are read by terminal_keys.cpp: no update is put off for
    // input ncurses would never read.
    typeahead(-1);
    choose_keypad_switch();
    send(keypad_on_);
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

void TerminalScreen::restore() {
    if (!screen_ || restored_) return;
    restored_ = true;
    disarm_emergency_restore();
    bool blank = blank_shown_;
    send(keypad_off_);
    endwin();
    const char* home = tigetstr(const_cast<char*>("home"));
    if (blank && is_capability(home)) tputs(home, 1, putchar);
    std::fflush(stdout);
}

void TerminalScreen::open_a_row_below() {
    if (!restored_ || row_opened_) return;
    row_opened_ = true;
    // A cleared screen has the cursor at its top already.
    if (blank_shown_) return;
    // endwin leaves the cursor at the start of the terminal's last row.
    std::fputs("\r\n", stdout);
    const char* clear_to_end = tigetstr(const_cast<char*>("el"));
    if (is_capability(clear_to_end)) tputs(clear_to_end, 1, putchar);
    std::fflush(stdout);
}

void TerminalScreen::stay_on_main_screen() {
    endwin();
    for (const char* name : {"smcup", "rmcup"}) {
        char* switch_screen = tigetstr(const_cast<char*>(name));
        if (is_capability(switch_screen)) switch_screen[0] = '\0';
    }
}

std::string TerminalScreen::leaving_bytes() const {
    std::string bytes;
    for (const char* name : {"sgr0", "cnorm"}) {
        const char* capability = tigetstr(const_cast<char*>(name));
        if (is_capability(capability)) bytes += capability;
    }
    bytes += keypad_off_;
    std::string unpadded;
    for (const char* p = bytes.c_str(); *p; ++p) {
        const char* end = p[0] == '$' && p[1] == '<' ? std::strchr(p, '>') : nullptr;
        if (end)
            p = end;
        else
            unpadded += *p;
    }
    return unpadded;
}

void TerminalScreen::choose_keypad_switch() {
    const char* on = tigetstr(const_cast<char*>("smkx"));
    const char* off = tigetstr(const_cast<char*>("rmkx"));
    if (is_capability(on)) keypad_on_ = on;
    if (is_capability(off)) keypad_off_ = off;
    if (keypad_on_.find("\033=") != std::string::npos) return;
    const char* move_to = tigetstr(const_cast<char*>("cup"));
    if (is_capability(move_to) && std::strncmp(move_to, "\033[", 2) == 0) {
        keypad_on_ += "\033=";
        keypad_off_ += "\033>";
    }
}

void TerminalScreen::start_colours() {
    if (!has_colors() || start_color() != OK) return;
    colours_ = COLORS;
    use_default_colors();
}

void TerminalScreen::place_grid() {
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
