// Drawing the grid on the terminal: each cell in the terminal's character
// set and colours.  The kit hands over only the cells that changed; a
// frame is the moves, attributes and characters for them, built in one
// buffer and written at once.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "platform/posix/terminal_screen.h"
#include "text/encoding.h"

namespace korval {

namespace {

// CGA colour numbers (blue is 1, red 4) as ANSI numbers (blue 4, red 1).
constexpr short cga_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A character of the VT100 line-drawing set, and what stands for it on a
// terminal without that set.
struct LineDrawing {
    char letter;
    char fallback;
};

constexpr LineDrawing vline{'x', '|'}, hline{'q', '-'}, ulcorner{'l', '+'}, urcorner{'k', '+'},
    llcorner{'m', '+'}, lrcorner{'j', '+'}, ltee{'t', '+'}, rtee{'u', '+'}, btee{'v', '+'},
    ttee{'w', '+'}, plus{'n', '+'}, checkerboard{'a', ':'}, block{'0', '#'}, degree{'f', '\''},
    plus_minus{'g', '#'}, greater_equal{'z', '>'}, less_equal{'y', '<'}, pi{'{', '*'},
    sterling{'}', 'f'}, bullet{'~', 'o'}, diamond{'`', '+'}, up_arrow{'-', '^'},
    down_arrow{'.', 'v'}, right_arrow{'+', '>'}, left_arrow{',', '<'};

// Code page 437 in a locale without Unicode: the line-drawing set for
// frames and blocks (double lines become single).  Letter 0 where the
// byte is not drawn from that set.
// clang-format off
LineDrawing line_drawing_of(unsigned char ch) {
    switch (ch) {
        case 179: case 186: return vline;
        case 196: case 205: return hline;
        case 218: case 201: case 213: case 214: return ulcorner;
        case 191: case 187: case 183: case 184: return urcorner;
        case 192: case 200: case 211: case 212: return llcorner;
        case 217: case 188: case 189: case 190: return lrcorner;
        case 195: case 198: case 199: case 204: return ltee;
        case 180: case 181: case 182: case 185: return rtee;
        case 193: case 202: case 207: case 208: return btee;
        case 194: case 203: case 209: case 210: return ttee;
        case 197: case 206: case 215: case 216: return plus;
        case 176: case 177: case 178: return checkerboard;
        case 219: case 220: case 221: case 222: case 223: case 254: return block;
        case 248: return degree;
        case 241: return plus_minus;
        case 242: return greater_equal;
        case 243: return less_equal;
        case 227: return pi;
        case 156: return sterling;
        case 7: case 249: case 250: return bullet;
        case 4: return diamond;
        case 24: case 30: return up_arrow;
        case 25: case 31: return down_arrow;
        case 16: case 26: return right_arrow;
        case 17: case 27: return left_arrow;
        default: return {0, 0};
    }
}
// clang-format on

// What stands for code page 437's `byte` where the terminal's line-drawing
// set does not: the set's ASCII stand-in, ASCII as it is, a blank for 0 and
// 255, '?' for the rest.
char plain_glyph(unsigned char byte, const LineDrawing& drawing) {
    if (drawing.letter != 0) return drawing.fallback;
    if (byte == 0 || byte == 255) return ' ';
    return byte >= 32 && byte < 127 ? static_cast<char>(byte) : '?';
}

// The letters of the line-drawing set that frames and shades are made of.
bool is_frame_or_shade(char letter) {
    return letter != 0 && std::strchr("xqlkmjtuvwna0", letter) != nullptr;
}

constexpr unsigned char blank_attribute = 7;

bool is_blank(Cell cell) {
    return cell.ch == ' ' && cell.attr == blank_attribute;
}

// How many changes from `first` on are the same cell in a row, side by
// side, up to the column before `last_col` (changes holds terminal
// columns `left` further right).
std::size_t run_length(const std::vector<CellChange>& changes, std::size_t first, int left,
                       int last_col) {
    const CellChange& start = changes[first];
    std::size_t n = 1;
    while (first + n < changes.size()) {
        const CellChange& next = changes[first + n];
        int col = start.col + static_cast<int>(n);
        if (next.row != start.row || next.col != col || next.cell != start.cell ||
            col + left >= last_col)
            break;
        ++n;
    }
    return n;
}

}  // namespace

void TerminalScreen::present(const Frame& frame) {
    if (restored_) return;
    // The first frame starts on a cleared terminal.  A frame of blanks in
    // the terminal's own colours is what a clear leaves, at a fraction of
    // the cost of 2000 single cells.
    if (!drawn_ || (frame.blank && !frame.changes.empty())) clear_screen();
    if (!frame.blank) {
        const std::vector<CellChange>& changes = frame.changes;
        for (std::size_t i = 0; i < changes.size();) {
            int count = repeats_ ? static_cast<int>(run_length(changes, i, left_, cols_ - 1)) : 1;
            put(changes[i].row, changes[i].col, changes[i].cell, count);
            i += static_cast<std::size_t>(count);
        }
    }
    drawn_ = true;
    just_cleared_ = false;
    blank_shown_ = frame.blank;
    cursor_ = frame.cursor;
    place_cursor();
    flush();
    // Returns once the terminal has been sent the frame, not just handed
    // it: on a slow line (a serial console at 9600 baud takes seconds for
    // the first frame) the wait that follows counts from when it shows.
    if (output_lags_) tcdrain(STDOUT_FILENO);
}

void TerminalScreen::put(int row, int col, Cell cell, int count) {
    int y = row + top_, x = col + left_;
    if (y >= lines_ || x >= cols_) return;  // clipped
    if (cell.ch == wide_tail) return;       // drawn with its head
    if (just_cleared_ && is_blank(cell)) return;
    if (wraps_at(y, x)) {
        put_corner(cell);
        return;
    }
    move_to(y, x);
    use_look(look_of(cell));
    put_glyph(cell.ch, y, x);
    if (count > 1) repeat_glyph(count - 1);
    if (y == lines_ - 1 && x + count - 1 == cols_ - 2) {
        beside_corner_ = cell;
        beside_corner_known_ = true;
    }
}

bool TerminalScreen::wraps_at(int y, int x) const {
    return caps_.auto_margins && !caps_.margin_wrap_deferred && y == lines_ - 1 && x == cols_ - 1;
}

void TerminalScreen::put_glyph(char32_t ch, int y, int x) {
    int width = text::char_width(ch);
    // A wide character with no room for its second cell shows as a blank.
    if (width == 2 && (x + 1 >= cols_ || wraps_at(y, x + 1))) ch = U' ', width = 1;
    int col_before = at_col_;
    if (unicode_)
        put_unicode(ch, width);
    else
        put_narrow(ch, width);
    glyph_width_ = at_col_ - col_before;
}

void TerminalScreen::repeat_glyph(int more) {
    // Only a one-byte glyph can be repeated by rep, which takes one byte.
    if (glyph_bytes_ != 1) {
        std::string glyph = out_.substr(out_.size() - glyph_bytes_);
        for (int i = 0; i < more; ++i) out_ += glyph;
        at_col_ += more * glyph_width_;
        return;
    }
    char byte = out_.back();
    std::string repeated;
    if (repeats_) caps_.append_repeat(repeated, byte, more + 1);
    if (!repeated.empty() && repeated.size() < static_cast<std::size_t>(more + 1)) {
        out_.pop_back();
        out_ += repeated;
    } else {
        out_.append(static_cast<std::size_t>(more), byte);
    }
    at_col_ += more;
}

void TerminalScreen::put_corner(Cell cell) {
    int y = lines_ - 1, x = cols_ - 2;
    bool can_insert = !caps_.insert_blank.empty() || !caps_.insert_mode_on.empty();
    Cell beside = beside_corner_;
    bool beside_plain =
        beside_corner_known_ && beside.ch != wide_tail && text::char_width(beside.ch) == 1;
    if (x >= 0 && can_insert && beside_plain) {
        // Drawn in the cell on its left, then pushed into place by the cell
        // on its left drawn again in front of it: the cursor never passes
        // the last column.
        if (text::char_width(cell.ch) != 1) cell.ch = U' ';
        move_to(y, x);
        use_look(look_of(cell));
        put_glyph(cell.ch, y, x);
        move_to(y, x);
        out_ += caps_.insert_blank.empty() ? caps_.insert_mode_on : caps_.insert_blank;
        use_look(look_of(beside));
        put_glyph(beside.ch, y, x);
        if (caps_.insert_blank.empty()) out_ += caps_.insert_mode_off;
        return;
    }
    // Else a blank in its colour, where an erase fills with the colour.
    if (caps_.erases_in_colour && !caps_.clear_to_end.empty()) {
        move_to(y, x + 1);
        use_look(look_of(Cell{U' ', cell.attr}));
        out_ += caps_.clear_to_end;
    }
}

void TerminalScreen::put_unicode(char32_t ch, int width) {
    if (line_drawing_for_frames_) {
        LineDrawing drawing = line_drawing_of(cp437_of_unicode(ch));
        if (is_frame_or_shade(drawing.letter) && put_line_drawing(drawing.letter)) return;
        use_line_drawing(false);
    }
    if (ch == 0 || width == 0) ch = U' ', width = 1;
    std::size_t glyph_at = out_.size();
    // A character the terminal would not draw in the grid's cells shows as
    // '?' (and a blank beside it, for a wide one), so that the columns stay.
    if (ch >= 0x80 && !terminal_width_agrees(ch, width)) {
        out_ += '?';
        if (width == 2) out_ += ' ';
    } else {
        text::append_utf8(out_, ch);
    }
    glyph_bytes_ = out_.size() - glyph_at;
    at_col_ += width;
}

bool TerminalScreen::terminal_width_agrees(char32_t ch, int width) {
    // Runs of one character (a frame's line, a shade) ask once.
    if (ch != width_checked_for_) {
        width_checked_for_ = ch;
        width_agrees_ = wcwidth(static_cast<wchar_t>(ch)) == width;
    }
    return width_agrees_;
}

void TerminalScreen::put_narrow(char32_t ch, int width) {
    unsigned char byte = cp437_of_unicode(ch);
    if (byte == 0 && ch != 0) byte = '?';  // not in the code page
    LineDrawing drawing = line_drawing_of(byte);
    if (put_line_drawing(drawing.letter)) return;
    use_line_drawing(false);
    out_ += plain_glyph(byte, drawing);
    glyph_bytes_ = 1;
    ++at_col_;
    // A wide character's second cell is a blank beside its '?'.
    if (width == 2) {
        out_ += ' ';
        ++glyph_bytes_;
        ++at_col_;
    }
}

bool TerminalScreen::put_line_drawing(char letter) {
    char set_char = caps_.line_drawing[static_cast<unsigned char>(letter)];
    if (letter == 0 || set_char == 0) return false;
    use_line_drawing(true);
    out_ += set_char;
    glyph_bytes_ = 1;
    ++at_col_;
    return true;
}

void TerminalScreen::move_to(int y, int x) {
    // Past the last column the terminal's cursor waits to wrap: where it
    // is then depends on the terminal.
    if (at_col_ >= cols_) at_row_ = at_col_ = -1;
    if (y == at_row_ && x == at_col_) return;
    if (y == at_row_ && caps_.can_move_in_row)
        caps_.append_column(out_, x);
    else
        caps_.append_move(out_, y, x);
    at_row_ = y;
    at_col_ = x;
}

void TerminalScreen::use_look(const Look& look) {
    if (look_known_ && look == look_) return;
    bool dropped = !look_known_ || (look_.bold && !look.bold) || (look_.blink && !look.blink) ||
                   (look.fg < 0 && look_.fg >= 0) || (look.bg < 0 && look_.bg >= 0);
    if (dropped) {
        out_ += caps_.reset_attributes;
        look_ = Look{};
        // The reset may leave the line-drawing set too, or not.
        line_drawing_ = -1;
    }
    if (look.bold && !look_.bold) out_ += caps_.bold;
    if (look.blink && !look_.blink) out_ += caps_.blink;
    if (look.fg >= 0 && look.fg != look_.fg) out_ += caps_.foreground[look.fg];
    if (look.bg >= 0 && look.bg != look_.bg) out_ += caps_.background[look.bg];
    look_ = look;
    look_known_ = true;
}

void TerminalScreen::use_line_drawing(bool on) {
    int wanted = on ? 1 : 0;
    if (line_drawing_ == wanted) return;
    out_ += on ? caps_.line_drawing_on : caps_.line_drawing_off;
    line_drawing_ = wanted;
}

void TerminalScreen::clear_screen() {
    use_look(Look{});
    just_cleared_ = true;
    beside_corner_ = Cell{};
    beside_corner_known_ = true;
    if (!caps_.clear.empty()) {
        out_ += caps_.clear;
        at_row_ = at_col_ = 0;
        return;
    }
    // No clear: the screen cleared from its top, or each row to its end,
    // where the terminal can; else a blank written in every cell.
    if (!caps_.clear_to_bottom.empty()) {
        move_to(0, 0);
        out_ += caps_.clear_to_bottom;
        return;
    }
    for (int y = 0; y < lines_; ++y) {
        move_to(y, 0);
        if (!caps_.clear_to_end.empty()) {
            out_ += caps_.clear_to_end;
            continue;
        }
        int blanks = wraps_at(y, cols_ - 1) ? cols_ - 1 : cols_;
        put_glyph(U' ', y, 0);
        repeat_glyph(blanks - 1);
        if (blanks < cols_) put_corner(Cell{});
    }
}

void TerminalScreen::beep() {
    out_ += caps_.audible_bell.empty() ? caps_.visible_bell : caps_.audible_bell;
    flush();
}

Look TerminalScreen::look_of(Cell cell) {
    if (is_blank(cell)) return {};
    if (!looks_known_[cell.attr]) {
        looks_[cell.attr] = make_look(cell.attr);
        looks_known_[cell.attr] = true;
    }
    return looks_[cell.attr];
}

Look TerminalScreen::make_look(unsigned char attr) const {
    Look look;
    int fg = attr & 15, bg = (attr >> 4) & 7;
    bool bright = fg & 8;
    look.blink = attr & 0x80;
    if (caps_.colours == 0) {
        look.bold = bright;
        return look;
    }
    // A terminal that takes the PC's colour numbers takes CGA's as they are.
    auto colour = [this](int cga) {
        return caps_.ansi_colours ? cga_to_ansi[cga & 7] : static_cast<short>(cga & 7);
    };
    look.fg = colour(fg);
    look.bg = colour(bg);
    if (bright && caps_.colours >= 16)
        look.fg = static_cast<short>(look.fg + 8);
    else if (bright)
        look.bold = true;
    return look;
}

void TerminalScreen::place_cursor() {
    int y = cursor_.row + top_, x = cursor_.col + left_;
    bool visible = cursor_.visible && y < lines_ && x < cols_;
    if (visible)
        move_to(y, x);
    else if (caps_.hide_cursor.empty())
        // A cursor that cannot be hidden waits in the bottom row's first
        // cell, where nothing changes (a frame's corner, a status line's
        // margin), not beside what changes last.
        move_to(lines_ - 1, 0);
    int wanted = visible ? 1 : 0;
    if (wanted != cursor_shown_) {
        out_ += visible ? caps_.show_cursor : caps_.hide_cursor;
        cursor_shown_ = wanted;
    }
}

}  // namespace korval
