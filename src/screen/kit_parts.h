// The kit's inside, shared by its parts: rectangles, the record of what
// changed, windows and the window stack (kit.cpp), and the calls on them
// (kit_windows.cpp, kit_text.cpp, kit_input.cpp, kit_waits.cpp).  Only the
// kit includes it.
#pragma once

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "screen/kit.h"
#include "text/encoding.h"

namespace korval {

// Rows and columns inclusive; empty when bottom < top or right < left.
struct Rect {
    int top = 0, left = 0, bottom = -1, right = -1;

    bool empty() const { return bottom < top || right < left; }
    int height() const { return bottom - top + 1; }
    int width() const { return right - left + 1; }
    bool contains(int row, int col) const {
        return row >= top && row <= bottom && col >= left && col <= right;
    }
};

constexpr Rect screen_rect{0, 0, screen_rows - 1, screen_cols - 1};

inline Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
            std::min(a.right, b.right)};
}

inline Rect shifted(const Rect& r, int rows, int cols) {
    return {r.top + rows, r.left + cols, r.bottom + rows, r.right + cols};
}

// The screen cells that may have changed: one span of columns per row.
// Marking is cheap and may mark more than changed, never less: a cell left
// unmarked keeps what was composed (or shown) before.
class Damage {
   public:
    Damage() { clear(); }

    void clear() {
        std::fill(std::begin(left_), std::end(left_), screen_cols);
        std::fill(std::begin(right_), std::end(right_), -1);
    }
    void mark(const Rect& area) {
        Rect r = intersect(area, screen_rect);
        if (r.empty()) return;
        for (int row = r.top; row <= r.bottom; ++row) {
            left_[row] = std::min(left_[row], r.left);
            right_[row] = std::max(right_[row], r.right);
        }
    }
    void mark_all() { mark(screen_rect); }
    // Row `row`'s marked span (empty when nothing on it is marked).
    Rect row_span(int row) const { return {row, left_[row], row, right_[row]}; }

   private:
    int left_[screen_rows];
    int right_[screen_rows];
};

// Keeps every rectangle's arithmetic (sizes, shadow offsets) well inside int.
constexpr int coordinate_limit = 32767;

inline bool coordinate_ok(int v) {
    return v >= -coordinate_limit - 1 && v <= coordinate_limit;
}

// Code page 437 codes of the frame characters.
struct FrameChars {
    unsigned char top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};
constexpr FrameChars single_line{218, 191, 192, 217, 196, 179};
constexpr FrameChars double_line{201, 187, 200, 188, 205, 186};

// A character of a text as a cell shows it, and the cells it takes (1 or 2).
struct Glyph {
    char32_t ch;
    int width;
};

// What a cell shows for character `cp` of a text: control codes as the
// PC's pictures of them, so that no control ever reaches a terminal, and
// the C1 controls as the replacement character.
inline char32_t shown_char(char32_t cp) {
    if (cp < 32 || cp == 127) return text::cp437_to_unicode(static_cast<unsigned char>(cp));
    if (cp >= 0x80 && cp < 0xA0) return 0xFFFD;
    return cp;
}

// Where a character of a line input was echoed: its interior row counted
// with the scrolls the window had made by then, so that it stays the same
// as the interior scrolls on, and its column.
struct EchoPlace {
    long row;
    int col;
};

// One open window.  Its cells are kept at their screen positions; only the
// part of its rectangle that lies on the screen is stored, the rest is
// clipped away when the window opens.  Every write to its cells goes
// through the few members below that mark the screen cells written in the
// kit's record of changes.
struct Window {
    int handle = 0;
    Rect outer;     // screen rectangle, frame included
    Rect interior;  // screen rectangle of the interior
    bool framed = false;
    unsigned char text_attr = 7;
    int cursor_row = 0, cursor_col = 0;  // interior position, always inside it
    bool has_shadow = false;
    unsigned char shadow_attr = 0;
    bool shown = true;
    long scrolls = 0;  // interior scrolls so far (lets line input track its echo)
    Rect stored;       // the part of `outer` on the screen

    Window(const Rect& outer_rect, Damage& changed)
        : outer(outer_rect),
          stored(intersect(outer_rect, screen_rect)),
          cells_(stored.empty() ? 0 : static_cast<std::size_t>(stored.height() * stored.width())),
          changed_(changed) {}

    // The cell at a screen position inside `stored`.
    const Cell& at(int row, int col) const { return cells_[index(row, col)]; }

    // The screen cells the window covers: its rectangle and its shadow.
    Rect footprint() const {
        int shadow = has_shadow ? 1 : 0;
        return {outer.top, outer.left, outer.bottom + shadow, outer.right + 2 * shadow};
    }

    int height() const { return interior.height(); }
    int width() const { return interior.width(); }

    // The whole interior, in interior coordinates.
    Rect local_interior() const { return {0, 0, height() - 1, width() - 1}; }

    // The interior cells that lie on the screen, in interior coordinates.
    Rect visible_interior() const {
        return shifted(intersect(interior, screen_rect), -interior.top, -interior.left);
    }

    // Writes at a screen position of the window; dropped outside it or the screen.
    void put_screen(int row, int col, Cell cell) {
        if (!stored.contains(row, col)) return;
        cell_at(row, col) = cell;
        changed_.mark({row, col, row, col});
    }
    void put(int wrow, int wcol, Cell cell) {
        if (!local_interior().contains(wrow, wcol)) return;
        put_screen(interior.top + wrow, interior.left + wcol, cell);
    }

    void fill(const Rect& area, Cell cell) {
        Rect r = shifted(intersect(area, visible_interior()), interior.top, interior.left);
        for (int row = r.top; row <= r.bottom; ++row)
            std::fill_n(&cell_at(row, r.left), r.width(), cell);
        changed_.mark(r);
    }

    void clear_interior(unsigned char attr) { fill(local_interior(), Cell{' ', attr}); }

    // Moves the interior up one row; the bottom row becomes blank.
    void scroll_up() {
        ++scrolls;
        Rect v = visible_interior();
        for (int row = v.top; row <= v.bottom; ++row) {
            for (int col = v.left; col <= v.right; ++col) {
                int sr = interior.top + row, sc = interior.left + col;
                bool below_on_screen = row + 1 <= v.bottom;
                cell_at(sr, sc) = below_on_screen ? at(sr + 1, sc) : Cell{' ', text_attr};
            }
        }
        changed_.mark(shifted(v, interior.top, interior.left));
    }

    void new_line() {
        cursor_col = 0;
        if (++cursor_row == height()) {
            scroll_up();
            cursor_row = height() - 1;
        }
    }

    // Writes at the cursor and advances it; past the right edge it goes on
    // at the next row at once, as the PC's teletype output does.  A wide
    // character that would straddle the right edge leaves the row's last
    // cell blank and goes on the next row.  Returns where it was written.
    EchoPlace put_at_cursor(const Glyph& g) {
        if (g.width == 2 && cursor_col + 1 == width() && width() > 1) {
            put(cursor_row, cursor_col, Cell{' ', text_attr});
            new_line();
        }
        EchoPlace place{cursor_row + scrolls, cursor_col};
        put(cursor_row, cursor_col, Cell{g.ch, text_attr});
        if (g.width == 2) put(cursor_row, cursor_col + 1, Cell{wide_tail, text_attr});
        cursor_col += g.width;
        if (cursor_col >= width()) new_line();
        return place;
    }

    void draw_frame(const FrameChars& f, unsigned char attr) {
        for (int row = stored.top; row <= stored.bottom; ++row) {
            for (int col = stored.left; col <= stored.right; ++col) {
                if (interior.contains(row, col)) continue;
                cell_at(row, col) = Cell{text::cp437_to_unicode(frame_char(f, row, col)), attr};
            }
        }
        changed_.mark(stored);
    }

    unsigned char frame_char(const FrameChars& f, int row, int col) const {
        bool top = row == outer.top, bottom = row == outer.bottom;
        bool left = col == outer.left, right = col == outer.right;
        if (top && left) return f.top_left;
        if (top && right) return f.top_right;
        if (bottom && left) return f.bottom_left;
        if (bottom && right) return f.bottom_right;
        return top || bottom ? f.horizontal : f.vertical;
    }

    // The cells the shadow recolours: the row below, shifted two columns
    // right, and the two columns right of the window from its second row.
    Rect shadow_below() const {
        return {outer.bottom + 1, outer.left + 2, outer.bottom + 1, outer.right + 2};
    }
    Rect shadow_right() const {
        return {outer.top + 1, outer.right + 1, outer.bottom, outer.right + 2};
    }

   private:
    std::size_t index(int row, int col) const {
        return static_cast<std::size_t>((row - stored.top) * stored.width() + (col - stored.left));
    }
    // Only the writing members above may change a cell: each marks what it wrote.
    Cell& cell_at(int row, int col) { return cells_[index(row, col)]; }

    std::vector<Cell> cells_;  // stored's cells, row by row
    Damage& changed_;          // the kit's record of changed screen cells
};

struct Kit::Impl {
    std::vector<std::unique_ptr<Window>> stack;  // bottom first; the last is active
    int last_handle = 0;
    bool cursor_visible = true;
    // The screen composed from the stack, and the cells that may differ
    // from it now: what changed in the windows and the stack since.
    Grid composed;
    Damage stale;
    // What the display shows: the last grid presented, its cursor, how
    // many of its cells are not blank, and the cells composed since that
    // may differ from it (all of them before the first present, when
    // `front_valid` is still false).
    Grid front;
    CursorState front_cursor;
    int front_non_blank = 0;
    bool front_valid = false;
    Damage unpresented;
    std::vector<CellChange> changes;  // the last frame's, kept for its memory

    // The first compose and present take the whole screen.
    Impl() {
        stale.mark_all();
        unpresented.mark_all();
    }

    Window* active() { return stack.empty() ? nullptr : stack.back().get(); }

    // Composes again what may have changed since the last compose.  A
    // changed cell can split or join a wide character with a neighbour, so
    // each row's span is composed one cell wider on either side.  The cells
    // beyond are unchanged, and where the wide-character rule looks at
    // them, what the last compose made of them tells the same as the
    // windows' own cells.  Neighbouring rows with the same span are
    // composed together, as one rectangle.
    void compose() {
        for (int row = 0; row < screen_rows; ++row) {
            Rect area = stale.row_span(row);
            if (area.empty()) continue;
            while (row + 1 < screen_rows && same_columns(stale.row_span(row + 1), area))
                area.bottom = ++row;
            area.left = std::max(area.left - 1, 0);
            area.right = std::min(area.right + 1, screen_cols - 1);
            compose(area);
            unpresented.mark(area);
        }
        stale.clear();
    }

    static bool same_columns(const Rect& a, const Rect& b) {
        return a.left == b.left && a.right == b.right;
    }

    // Composes `area` (on the screen) from the stack, bottom to top.
    void compose(const Rect& area) {
        for (int row = area.top; row <= area.bottom; ++row)  // what a screen clear leaves
            std::fill_n(&composed.cells[row][area.left], area.width(), Cell{});
        for (const auto& w : stack) {
            if (!w->shown) continue;
            if (w->has_shadow) {
                recolour(intersect(w->shadow_below(), area), w->shadow_attr);
                recolour(intersect(w->shadow_right(), area), w->shadow_attr);
            }
            Rect v = intersect(w->stored, area);
            if (v.empty()) continue;
            // A window keeps each stored row side by side, as the grid does.
            for (int row = v.top; row <= v.bottom; ++row)
                std::copy_n(&w->at(row, v.left), v.width(), &composed.cells[row][v.left]);
        }
        for (int row = area.top; row <= area.bottom; ++row)
            blank_split_wide_chars(composed.cells[row], area.left, area.right);
    }

    // No character below U+1100 is wide: the cells of most screens are
    // told apart without a look-up.
    static bool is_wide(char32_t ch) { return ch >= 0x1100 && text::char_width(ch) == 2; }

    // A wide character whose tail another window covers (or the screen's
    // edge cuts off), or a tail whose character is covered, would show
    // half a character: such a cell, from column `left` to `right`, shows a
    // blank in its attribute instead.
    static void blank_split_wide_chars(Cell (&row)[screen_cols], int left, int right) {
        for (int col = left; col <= right; ++col) {
            Cell& cell = row[col];
            if (cell.ch == wide_tail) {
                if (col == 0 || !is_wide(row[col - 1].ch)) cell.ch = U' ';
            } else if (is_wide(cell.ch)) {
                if (col + 1 == screen_cols || row[col + 1].ch != wide_tail) cell.ch = U' ';
            }
        }
    }

    void recolour(const Rect& r, unsigned char attr) {
        for (int row = r.top; row <= r.bottom; ++row)
            for (int col = r.left; col <= r.right; ++col) composed.cells[row][col].attr = attr;
    }

    // The windows stay on the stack but no longer show: the clear has
    // overwritten them on the screen.
    void clear_screen() {
        for (auto& w : stack) w->shown = false;
        stale.mark_all();
    }

    CursorState cursor() const {
        CursorState c;
        c.visible = cursor_visible;
        if (stack.empty() || !stack.back()->shown) return c;  // home, where the clear left it
        const Window& w = *stack.back();
        int row = w.interior.top + w.cursor_row, col = w.interior.left + w.cursor_col;
        if (!screen_rect.contains(row, col)) {
            c.visible = false;
            row = std::clamp(row, 0, screen_rows - 1);
            col = std::clamp(col, 0, screen_cols - 1);
        }
        c.row = row;
        c.col = col;
        return c;
    }
};

// Leaves `code` in _winfo.errno_ and returns it.
int report(int code);
// wopen's result when it opens nothing.
int not_opened(int code);
// The installed kit's stack, or null when none is installed.
Kit::Impl* kit_state();
// The active window, or null with the reason left in _winfo.errno_.
Window* active_window();
// The glyphs of `str` (`length` bytes, or up to its NUL) in the kit's text
// encoding.  A character of no width of its own (a combining mark) is left
// out: a cell holds one character.
std::vector<Glyph> glyphs_of(const char* str, std::size_t length);
std::vector<Glyph> glyphs_of(const char* str);

}  // namespace korval
