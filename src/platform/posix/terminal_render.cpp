// Drawing the grid on the terminal: each cell in the terminal's character
// set and colours.  The kit hands over only the cells that changed, and
// ncurses sends them in one write.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cwchar>

#include "platform/posix/terminal_screen.h"
#include "text/encoding.h"

namespace korval {

namespace {

// CGA colour numbers (blue is 1, red 4) in curses' ANSI order.
constexpr short cga_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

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

// A character in a locale without Unicode: code page 437's line-drawing
// set and ASCII as acs_glyph has them, '?' for a character the code page
// lacks.  A wide character's tail is a blank beside the '?' of its head.
chtype narrow_glyph(char32_t ch) {
    if (ch == wide_tail) return ' ';
    unsigned char byte = cp437_of_unicode(ch);
    return byte == 0 && ch != 0 ? '?' : acs_glyph(byte);
}

// A character in a Unicode locale: itself when the terminal gives it the
// cells the grid does, else '?', so that the grid keeps its columns.
wchar_t unicode_glyph(char32_t ch) {
    if (ch == 0) return L' ';
    auto glyph = static_cast<wchar_t>(ch);
    return wcwidth(glyph) == text::char_width(ch) ? glyph : L'?';
}

void put_wide_char(int y, int x, wchar_t glyph, const Look& look) {
    wchar_t text[2] = {glyph, L'\0'};
    cchar_t wide;
    setcchar(&wide, text, look.attrs, look.pair, nullptr);
    mvadd_wch(y, x, &wide);
}

constexpr unsigned char blank_attribute = 7;

// Leaves curses' cursor where adding a character that ends before column
// `end` of row `y` leaves it: past it, at the next row's start when the row
// is full, or on the last cell of a full last row.  Where the cursor rests
// when it is hidden decides the move ncurses sends at the end of a frame.
void move_past(int y, int end) {
    if (end < COLS)
        move(y, end);
    else if (y + 1 < LINES)
        move(y + 1, 0);
    else
        move(y, COLS - 1);
}

}  // namespace

void TerminalScreen::present(const Frame& frame) {
    if (restored_) return;
    if (frame.blank && !frame.changes.empty()) {
        // Every cell a blank in the terminal's own colours: what erase
        // leaves, at a fraction of the cost of 2000 single cells.  The
        // cursor is where drawing the last of them would have left it.
        erase();
        int last_row = std::min(top_ + screen_rows, LINES) - 1;
        int last_col = std::min(left_ + screen_cols, COLS) - 1;
        move_past(last_row, last_col + 1);
    } else {
        for (const CellChange& change : frame.changes) put(change.row, change.col, change.cell);
        put_run();
    }
    blank_shown_ = frame.blank;
    cursor_ = frame.cursor;
    place_cursor();
    refresh();
    // Returns once the terminal has been sent the frame, not just handed
    // it: on a slow line (a serial console at 9600 baud takes seconds for
    // the first frame) the wait that follows counts from when it shows.
    if (output_lags_) tcdrain(STDOUT_FILENO);
}

void TerminalScreen::redraw() {
    place_grid();
    clear();
    // The kit hands every cell again; before its first frame there is none.
    Kit* kit = current_kit();
    if (kit == nullptr || !kit->repaint()) refresh();
}

void TerminalScreen::put(int row, int col, Cell cell) {
    int y = row + top_, x = col + left_;
    if (y >= LINES || x >= COLS) return;  // clipped
    Look look = look_of(cell);
    if (!unicode_) {
        mvaddch(y, x, narrow_glyph(cell.ch) | look.attrs | COLOR_PAIR(look.pair));
        return;
    }
    // A wide character drawn covers its tail's cell too.
    if (cell.ch == wide_tail) return;
    wchar_t glyph = unicode_glyph(cell.ch);
    int width = text::char_width(cell.ch);
    // A wide character the terminal would not draw two cells wide shows as
    // '?' and a blank.
    bool shown_narrow = glyph == L'?' && width == 2;
    // A character of no width joins the cell before it, and a wide one
    // that does not fit wraps: both as curses adds them, one by one.
    if (width == 0 || (width == 2 && !shown_narrow && x + 1 >= COLS)) {
        put_run();
        put_wide_char(y, x, glyph, look);
        return;
    }
    if (!run_.empty() && (y != run_row_ || x != run_end_)) put_run();
    if (run_.empty()) run_row_ = y, run_col_ = run_end_ = x;
    add_to_run(glyph, look);
    run_end_ += shown_narrow ? 1 : width;
    if (shown_narrow && x + 1 < COLS) {
        add_to_run(L' ', look);
        ++run_end_;
    }
}

void TerminalScreen::add_to_run(wchar_t glyph, const Look& look) {
    wchar_t text[2] = {glyph, L'\0'};
    cchar_t wide;
    setcchar(&wide, text, look.attrs, look.pair, nullptr);
    run_.push_back(wide);
}

void TerminalScreen::put_run() {
    if (run_.empty()) return;
    mvadd_wchnstr(run_row_, run_col_, run_.data(), static_cast<int>(run_.size()));
    move_past(run_row_, run_end_);
    run_.clear();
}

void TerminalScreen::beep() {
    ::beep();
}

Look TerminalScreen::look_of(Cell cell) {
    if (cell.ch == ' ' && cell.attr == blank_attribute) return {};
    if (!looks_known_[cell.attr]) {
        looks_[cell.attr] = make_look(cell.attr);
        looks_known_[cell.attr] = true;
    }
    return looks_[cell.attr];
}

Look TerminalScreen::make_look(unsigned char attr) {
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

short TerminalScreen::pair_for(short fg, short bg) {
    int key = fg * 256 + bg;
    auto found = pairs_.find(key);
    if (found != pairs_.end()) return found->second;
    short pair = 0;
    if (next_pair_ < COLOR_PAIRS && next_pair_ <= SHRT_MAX && init_pair(next_pair_, fg, bg) == OK)
        pair = static_cast<short>(next_pair_++);
    pairs_[key] = pair;
    return pair;
}

void TerminalScreen::place_cursor() {
    int y = cursor_.row + top_, x = cursor_.col + left_;
    bool visible = cursor_.visible && y < LINES && x < COLS;
    if (visible) move(y, x);
    int wanted = visible ? 1 : 0;
    if (wanted != cursor_shown_) {
        curs_set(wanted);
        cursor_shown_ = wanted;
    }
}

}  // namespace korval
