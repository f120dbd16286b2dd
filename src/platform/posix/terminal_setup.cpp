// Taking the terminal: its description loaded, raw input, the keypad in
// the mode that tells its keys apart, Alt sent as ESC, the grid placed at
// the terminal's real size; and giving it back, on every way out.
//
// The alternate screen is not used: what the program shows last (a cleared
// screen, or the menu after a failed hand-off) stays in the terminal.
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#ifdef __linux__
#include <linux/kd.h>
#endif
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/posix/platform.h"
#include "platform/posix/terminal_screen.h"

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

// A Linux virtual console answers the keyboard's ioctls; a serial line or
// a pseudo-terminal does not.
bool is_virtual_console(int fd) {
#ifdef __linux__
    char keyboard_type = 0;
    return ioctl(fd, KDGKBTYPE, &keyboard_type) == 0;
#else
    (void)fd;
    return false;
#endif
}

// The output speed of `modes` in bits per second; 0 for a hang-up (B0) or
// a speed not listed.
long output_baud(const termios& modes) {
    struct Speed {
        speed_t code;
        long baud;
    };
    static constexpr Speed speeds[] = {
        {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},     {B150, 150},
        {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},   {B1800, 1800},
        {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200}, {B38400, 38400},
        {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
    };
    speed_t code = cfgetospeed(&modes);
    for (const Speed& speed : speeds)
        if (speed.code == code) return speed.baud;
    return 0;
}

// The terminal holds the output back itself when it must (XON/XOFF, or
// the RTS/CTS lines).
bool has_flow_control(const termios& modes) {
    return (modes.c_iflag & IXON) || (modes.c_cflag & CRTSCTS);
}

// At this speed or below the first frame of a UTF-8 screen would take
// seconds: frames and shades are drawn from the terminal's line-drawing
// set, one byte a cell.
constexpr long slow_line_baud = 19200;

// `bytes` without NUL pad bytes, for a handler that writes a C string.
std::string without_nuls(std::string bytes) {
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
    return bytes;
}

// The largest terminal believed: a pty can be given any size up to 65535
// x 65535; the grid only needs to be centred in it.
constexpr int most_lines = 1000;
constexpr int most_columns = 1000;
// Where neither the kernel nor the description gives a size.
constexpr int fallback_lines = 24, fallback_columns = 80;

// A size in cells, 0 x 0 when its source gives none.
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

// The kernel's size; where it gives none (a serial line), the terminal
// description's.  LINES and COLUMNS are not believed: they are often left
// over from another terminal.
Size terminal_size() {
    Size size = kernel_size();
    if (size.rows == 0) size = bounded(description_rows(), description_cols());
    if (size.rows == 0) size = {fallback_lines, fallback_columns};
    return size;
}

// Writes all of `bytes`, through interrupted and partial writes.  A
// terminal that fails (hung up) gets no more of them.
void write_all(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out = {fd, POLLOUT, 0};
            poll(&out, 1, 1000);
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

}  // namespace

TerminalScreen::~TerminalScreen() {
    restore();
    if (opened_) free_terminal_description();
}

bool TerminalScreen::open() {
    // LC_CTYPE only: the character set is all the terminal needs, and
    // the rest of the program keeps the C locale's rules.
    setlocale(LC_CTYPE, "");
    unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (!load_terminal_description()) return false;
    if (tcgetattr(STDOUT_FILENO, &shell_modes_) != 0) {
        free_terminal_description();
        return false;
    }
    // A stray Ctrl-S would freeze a pseudo-terminal or a console while the
    // count ran on; a serial line keeps the flow control its terminal
    // paces the output with.
    bool pseudo_terminal = is_pseudo_terminal(STDOUT_FILENO);
    bool virtual_console = is_virtual_console(STDOUT_FILENO);
    bool serial_line = !pseudo_terminal && !virtual_console;
    termios program_modes = raw_input_modes(shell_modes_, serial_line);
    if (tcsetattr(STDOUT_FILENO, TCSANOW, &program_modes) != 0) {
        free_terminal_description();
        return false;
    }
    opened_ = true;
    long baud = output_baud(shell_modes_);
    caps_.load(serial_line && !has_flow_control(program_modes) ? baud : 0);
    output_lags_ = !pseudo_terminal;
    // A console in UTF-8 ignores the line-drawing set's switch.
    line_drawing_for_frames_ =
        !unicode_ || (!virtual_console && baud > 0 && baud <= slow_line_baud);
    repeats_ = caps_.can_repeat && baud > 0 && baud <= slow_line_baud;
    Size size = terminal_size();
    lines_ = size.rows;
    cols_ = size.cols;
    place_grid();
    // Whatever was printed before goes out first.
    std::fflush(stdout);
    arm_emergency_restore(STDOUT_FILENO, shell_modes_, without_nuls(leaving_bytes()).c_str());
    arm_stop_and_continue(STDOUT_FILENO, program_modes, without_nuls(entering_bytes()).c_str());
    out_ += entering_bytes();
    flush();
    return true;
}

void TerminalScreen::resized() {
    if (restored_) return;
    Size size = kernel_size();
    if (size.rows > 0) {
        lines_ = size.rows;
        cols_ = size.cols;
    }
    place_grid();
}

void TerminalScreen::start_afresh() {
    if (restored_) return;
    // After a resize or a stop the terminal may show anything, in any mode.
    at_row_ = at_col_ = -1;
    cursor_shown_ = line_drawing_ = -1;
    look_known_ = false;
    // Sent with the frame that follows.
    clear_screen();
}

void TerminalScreen::restore() {
    if (!opened_ || restored_) return;
    restored_ = true;
    disarm_stop_and_continue();
    disarm_emergency_restore();
    out_ += leaving_bytes();
    // The next line the shell writes goes below the screen; a cleared
    // screen is left as a clear leaves it.
    if (blank_shown_ && !caps_.home.empty())
        out_ += caps_.home;
    else
        caps_.append_move(out_, lines_ - 1, 0);
    flush();
    tcsetattr(STDOUT_FILENO, TCSANOW, &shell_modes_);
}

void TerminalScreen::open_a_row_below() {
    if (!restored_ || row_opened_) return;
    row_opened_ = true;
    // A cleared screen has the cursor at its top already.
    if (blank_shown_) return;
    out_ += "\r\n";
    out_ += caps_.clear_to_end;
    flush();
}

std::string TerminalScreen::leaving_bytes() const {
    std::string bytes = caps_.reset_attributes;
    if (line_drawing_for_frames_) bytes += caps_.line_drawing_off;
    bytes += caps_.show_cursor;
    bytes += caps_.keypad_off;
    bytes += caps_.escape_meta_off;
    return bytes;
}

std::string TerminalScreen::entering_bytes() const {
    std::string bytes = caps_.keypad_on;
    bytes += caps_.escape_meta_on;
    if (line_drawing_for_frames_) bytes += caps_.enable_line_drawing;
    return bytes;
}

void TerminalScreen::place_grid() {
    top_ = lines_ > screen_rows ? (lines_ - screen_rows) / 2 : 0;
    left_ = cols_ > screen_cols ? (cols_ - screen_cols) / 2 : 0;
}

void TerminalScreen::flush() {
    write_all(STDOUT_FILENO, out_);
    out_.clear();
}

}  // namespace korval
