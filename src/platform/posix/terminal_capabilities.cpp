// The terminal's description, through ncurses' tinfo.  term.h defines a
// macro for every capability's long name (lines, columns, bell, newline,
// clear_screen...), so it is included here alone and the capabilities are
// asked for by their short names.
#include "platform/posix/terminal_capabilities.h"

#include <unistd.h>

#include <cstring>

#include "platform/posix/platform.h"

// After the system headers, for its macros.
#include <curses.h>
#include <term.h>

namespace korval {

namespace {

bool present(const char* s) {
    return s != nullptr && s != reinterpret_cast<char*>(-1);
}

const char* raw_string(const char* name) {
    const char* s = tigetstr(const_cast<char*>(name));
    return present(s) ? s : nullptr;
}

void append_unpadded(std::string& out, const char* s) {
    if (s == nullptr) return;
    for (; *s; ++s) {
        const char* end = s[0] == '$' && s[1] == '<' ? std::strchr(s, '>') : nullptr;
        if (end)
            s = end;
        else
            out += *s;
    }
}

std::string string_of(const char* name) {
    std::string out;
    append_unpadded(out, raw_string(name));
    return out;
}

bool flag(const char* name) {
    return tigetflag(const_cast<char*>(name)) > 0;
}

int number(const char* name) {
    int n = tigetnum(const_cast<char*>(name));
    return n > 0 ? n : 0;
}

void append_parameterised(std::string& out, const char* name, int a, int b = 0) {
    const char* format = raw_string(name);
    if (format) append_unpadded(out, tiparm(format, a, b));
}

}  // namespace

void TerminalCapabilities::load() {
    clear = string_of("clear");
    clear_to_end = string_of("el");
    home = string_of("home");
    reset_attributes = string_of("sgr0");
    bold = string_of("bold");
    blink = string_of("blink");
    hide_cursor = string_of("civis");
    show_cursor = string_of("cnorm");
    audible_bell = string_of("bel");
    visible_bell = string_of("flash");
    line_drawing_on = string_of("smacs");
    line_drawing_off = string_of("rmacs");
    enable_line_drawing = string_of("enacs");
    keypad_on = string_of("smkx");
    keypad_off = string_of("rmkx");
    const char* move = raw_string("cup");
    bool vt100_like = move != nullptr && std::strncmp(move, "\033[", 2) == 0;
    if (keypad_on.find("\033=") == std::string::npos && vt100_like) {
        keypad_on += "\033=";
        keypad_off += "\033>";
    }
    can_move_in_row = raw_string("hpa") != nullptr;
    auto_margins = flag("am");
    margin_wrap_deferred = flag("xenl");
    bool ansi = raw_string("setaf") && raw_string("setab");
    bool pc = raw_string("setf") && raw_string("setb");
    colours = ansi || pc ? number("colors") : 0;
    ansi_colours = ansi;
    if (colours > 0) {
        for (int n = 0; n < 16 && n < colours; ++n)
            append_parameterised(foreground[n], ansi ? "setaf" : "setf", n);
        for (int n = 0; n < 8 && n < colours; ++n)
            append_parameterised(background[n], ansi ? "setab" : "setb", n);
    }
    const char* pairs = raw_string("acsc");
    if (pairs && !line_drawing_on.empty()) {
        for (; pairs[0] && pairs[1]; pairs += 2) {
            auto letter = static_cast<unsigned char>(pairs[0]);
            if (letter < sizeof line_drawing) line_drawing[letter] = pairs[1];
        }
    }
}

void TerminalCapabilities::append_move(std::string& out, int y, int x) const {
    append_parameterised(out, "cup", y, x);
}

void TerminalCapabilities::append_column(std::string& out, int x) const {
    append_parameterised(out, "hpa", x);
}

bool load_terminal_description() {
    // The size is the kernel's, asked by the screen itself: the
    // description's own numbers are kept as they are, not replaced by
    // LINES and COLUMNS.
    use_env(FALSE);
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return false;
    // A terminal that cannot place the cursor cannot show the grid.
    if (raw_string("cup") != nullptr) return true;
    free_terminal_description();
    return false;
}

void free_terminal_description() {
    // Also forgets it as the current one.
    if (cur_term) del_curterm(cur_term);
}

int description_rows() {
    return number("lines");
}

int description_cols() {
    return number("cols");
}

bool terminal_type_is_usable() {
    if (!load_terminal_description()) return false;
    free_terminal_description();
    return true;
}

}  // namespace korval
