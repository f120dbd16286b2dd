// Text output into the active window: centred lines, fills, teletype
// output at the cursor, titles and frame messages.
#include <algorithm>
#include <cstring>

#include "screen/kit_parts.h"
#include "text/encoding.h"

namespace korval {

namespace {

// Counts cells, not characters: two wide characters and a narrow one make 5.
int cells_of(const std::vector<Glyph>& glyphs) {
    int cells = 0;
    for (const Glyph& g : glyphs) cells += g.width;
    return cells;
}

// Writes `glyphs` on the window's screen row `row` from screen column
// `col`, cut at `last_col`: a character with a cell left of the window or
// right of `last_col` is dropped whole, its cells inside keeping what they
// showed.
void write_row(Window& w, int row, long col, const std::vector<Glyph>& glyphs, int last_col,
               unsigned char attr) {
    for (const Glyph& g : glyphs) {
        long end = col + g.width - 1;
        // Ends the row instead of skipping on. With one column left, a wide character is dropped,
        // and a narrow one after it must not move up into its place.
        if (end > last_col) break;
        // put_screen alone would not do here: for a wide character starting one column left of the
        // window it would drop the first cell yet still write the tail.
        if (col >= w.outer.left) {
            w.put_screen(row, static_cast<int>(col), Cell{g.ch, attr});
            if (g.width == 2) w.put_screen(row, static_cast<int>(end), Cell{wide_tail, attr});
        }
        col = end + 1;
    }
}

}  // namespace

// Text wider than the interior is refused, not cut, and nothing is written. The cursor stays where
// it was.
int wcenters(int wrow, int attr, const char* str) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    if (!str) return report(kit_bad_argument);
    if (wrow < 0 || wrow >= w->height()) return report(kit_bad_coordinates);
    std::vector<Glyph> glyphs = glyphs_of(str);
    int cells = cells_of(glyphs);
    if (cells > w->width()) return report(kit_bad_argument);
    // Both halves round down: 5 cells in a width of 10 start at column 5 - 2 = 3, leaving 3 blank
    // columns on the left and 2 on the right.
    int col = w->width() / 2 - cells / 2;
    auto a = static_cast<unsigned char>(attr);
    for (const Glyph& g : glyphs) {
        w->put(wrow, col, Cell{g.ch, a});
        if (g.width == 2) w->put(wrow, col + 1, Cell{wide_tail, a});
        col += g.width;
    }
    return report(kit_ok);
}

int wfill(int wsrow, int wscol, int werow, int wecol, int ch, int attr) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    // An area partly outside the interior is clipped and still filled; one wholly outside, or with
    // its corners reversed, comes out empty and is an error.
    Rect area = intersect({wsrow, wscol, werow, wecol}, w->local_interior());
    if (area.empty()) return report(kit_bad_coordinates);
    w->fill(area, Cell{text::cp437_to_unicode(static_cast<unsigned char>(ch)),
                       static_cast<unsigned char>(attr)});
    return report(kit_ok);
}

int wputs(const char* str) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    if (!str) return report(kit_bad_argument);
    for (const char* line = str;;) {
        const char* end = std::strchr(line, '\n');
        std::size_t length = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
        // A line that exactly fills the row has already wrapped in put_at_cursor, so a newline
        // right after it leaves an empty row.
        for (const Glyph& g : glyphs_of(line, length)) w->put_at_cursor(g);
        if (!end) break;
        w->new_line();
        line = end + 1;
    }
    return report(kit_ok);
}

int wgotoxy(int wrow, int wcol) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    // new_line scrolls only when the row becomes equal to height(), so a cursor let in below the
    // interior would never scroll it.
    if (!w->local_interior().contains(wrow, wcol)) return report(kit_bad_coordinates);
    w->cursor_row = wrow;
    w->cursor_col = wcol;
    return report(kit_ok);
}

int wtitle(const char* str, int tpos, int tattr) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    if (!str || (tpos != title_left && tpos != title_right && tpos != title_centre))
        return report(kit_bad_argument);
    // A frame keeps its corners; a frameless window lends its whole top row.
    int first = w->outer.left + (w->framed ? 1 : 0);
    int last = w->outer.right - (w->framed ? 1 : 0);
    long room = static_cast<long>(last) - first + 1;
    std::vector<Glyph> glyphs = glyphs_of(str);
    long len = 0;
    std::size_t fitting = 0;
    for (; fitting < glyphs.size() && len + glyphs[fitting].width <= room; ++fitting)
        len += glyphs[fitting].width;
    // Without this cut a long title would push last - len + 1 below first, and std::clamp needs
    // its bounds in order.
    glyphs.resize(fitting);
    long start = first;
    if (tpos == title_right) start = last - len + 1;
    // Centred on the whole outer width, frame included: 5 cells in a width of 20 start 10 - 2 = 8
    // columns from the left edge.
    if (tpos == title_centre) start = w->outer.left + (w->outer.width() / 2 - len / 2);
    start = std::clamp(start, static_cast<long>(first), last - len + 1);
    write_row(*w, w->outer.top, start, glyphs, last, static_cast<unsigned char>(tattr));
    return report(kit_ok);
}

int wmessage(const char* str, int wborder, int leftofs, int attr) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    if (!str || (wborder != 0 && wborder != 1)) return report(kit_bad_argument);
    int row = wborder == 0 ? w->outer.top : w->outer.bottom;
    // A negative offset cuts the start of the text: with -2, "abcd" shows its c in the window's
    // first column. Unlike a title, a message may overwrite the frame's corners.
    long start = static_cast<long>(w->outer.left) + leftofs;
    write_row(*w, row, start, glyphs_of(str), w->outer.right, static_cast<unsigned char>(attr));
    return report(kit_ok);
}

}  // namespace korval
