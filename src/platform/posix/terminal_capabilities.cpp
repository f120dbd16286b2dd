// The terminal's description, through ncurses' tinfo.  term.h defines a
// macro for every capability's long name (lines, columns, bell, newline,
// clear_screen...), so it is included here alone and the capabilities are
// asked for by their short names.
#include "platform/posix/terminal_capabilities.h"

#include <unistd.h>

#include <cstdlib>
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

// The pad bytes that take `ms` milliseconds at `baud` bits per second,
// ten bits a byte (start, eight data bits, stop).
void append_pad_bytes(std::string& out, double ms, long baud, char pad_byte) {
    long count = static_cast<long>(ms * static_cast<double>(baud) / 10000.0);
    out.append(static_cast<std::size_t>(count), pad_byte);
}

// `s` with each of its paddings ("$<50>", "$<5*/>", "$<2.5>") as pad
// bytes at `baud`, or taken out where baud is 0.  A padding counted per
// line affected ('*') is sent once: the sequences used here touch a line,
// or the screen at once.
void append_padded(std::string& out, const char* s, long baud, char pad_byte) {
    if (s == nullptr) return;
    for (; *s; ++s) {
        const char* end = s[0] == '$' && s[1] == '<' ? std::strchr(s, '>') : nullptr;
        if (!end) {
            out += *s;
            continue;
        }
        if (baud > 0) append_pad_bytes(out, std::strtod(s + 2, nullptr), baud, pad_byte);
        s = end;
    }
}

// True for printable ASCII, which cannot act as a control.
bool printable(char c) {
    return c >= 0x20 && c < 0x7F;
}

bool flag(const char* name) {
    return tigetflag(const_cast<char*>(name)) > 0;
}

int number(const char* name) {
    int n = tigetnum(const_cast<char*>(name));
    return n > 0 ? n : 0;
}

// Terminals that lose a key of the keypad in numeric mode: tmux sends LF
// for keypad Enter there.  Known by the first letters of their names (GNU
// screen's stand for tmux too), or by tmux's variable in its panes, where
// TERM may name the terminal outside.
bool needs_application_keypad(const char* name) {
    const char* tmux = std::getenv("TMUX");
    if (tmux && *tmux) return true;
    for (const char* family : {"tmux", "screen"})
        if (name && std::strncmp(name, family, std::strlen(family)) == 0) return true;
    return false;
}

}  // namespace

std::string TerminalCapabilities::string_of(const char* name) const {
    std::string out;
    append_padded(out, raw_string(name), padding_baud, pad_byte);
    return out;
}

void TerminalCapabilities::append_parameterised(std::string& out, const char* name, int a,
                                                int b) const {
    const char* format = raw_string(name);
    if (format) append_padded(out, tiparm(format, a, b), padding_baud, pad_byte);
}

void TerminalCapabilities::load(long baud) {
    // Below the speed the description names (pb) it needs no padding.
    int padding_floor = number("pb");
    padding_baud = baud >= padding_floor ? baud : 0;
    const char* pad = raw_string("pad");
    pad_byte = pad != nullptr ? pad[0] : '\0';
    clear = string_of("clear");
    clear_to_end = string_of("el");
    clear_to_bottom = string_of("ed");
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
    insert_blank = string_of("ich1");
    if (insert_blank.empty()) append_parameterised(insert_blank, "ich", 1);
    if (insert_blank.empty()) {
        insert_mode_on = string_of("smir");
        insert_mode_off = string_of("rmir");
        if (insert_mode_off.empty()) insert_mode_on.clear();
    }
    load_keypad_mode();
    if (std::strstr(string_of("smm").c_str(), "\033[?1034h")) {
        escape_meta_on = "\033[?1036s\033[?1036h";
        escape_meta_off = "\033[?1036r";
    }
    can_move_in_row = raw_string("hpa") != nullptr;
    can_repeat = raw_string("rep") != nullptr;
    auto_margins = flag("am");
    margin_wrap_deferred = flag("xenl");
    erases_in_colour = flag("bce");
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
        for (; pairs[0] && pairs[1]; pairs += 2)
            if (printable(pairs[0]) && printable(pairs[1]))
                line_drawing[static_cast<unsigned char>(pairs[0])] = pairs[1];
    }
}

void TerminalCapabilities::load_keypad_mode() {
    // A VT100-like terminal without the switches (linux, vt220) takes
    // DECKPAM and DECKPNM.
    const char* move = raw_string("cup");
    bool vt100_like = move != nullptr && std::strncmp(move, "\033[", 2) == 0;
    std::string numeric = string_of("rmkx");
    if (numeric.find("\033>") == std::string::npos && vt100_like) numeric += "\033>";
    keypad_on = keypad_off = numeric;
    if (!needs_application_keypad(termname())) return;
    keypad_on = string_of("smkx");
    if (keypad_on.find("\033=") == std::string::npos && vt100_like) keypad_on += "\033=";
}

void TerminalCapabilities::append_move(std::string& out, int y, int x) const {
    append_parameterised(out, "cup", y, x);
}

void TerminalCapabilities::append_column(std::string& out, int x) const {
    append_parameterised(out, "hpa", x);
}

void TerminalCapabilities::append_repeat(std::string& out, char byte, int count) const {
    append_parameterised(out, "rep", static_cast<unsigned char>(byte), count);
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
