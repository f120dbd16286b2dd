// Text output into the active window: centred lines, fills, teletype
// output at the cursor, titles and frame messages.
#include <algorithm>
#include <cstring>

#include "screen/kit_parts.h"

namespace korval {

namespace {

// Writes `len` bytes of `text` on the window's screen row `row` from
// screen column `col`, cut at `last_col`; positions outside are dropped.
void write_row(Window& w, int row, long col, const char* text, std::size_t len, int last_col,
               unsigned char attr) {
    std::size_t first = 0;
    if (col < w.outer.left) first = std::min(len, static_cast<std::size_t>(w.outer.left - col));
    col += static_cast<long>(first);
    for (std::size_t i = first; i < len && col <= last_col; ++i, ++col)
        w.put_screen(row, static_cast<int>(col), Cell{static_cast<unsigned char>(text[i]), attr});
}

}  // namespace

int wcenters(int wrow, int attr, const char* str) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    if (!str) return report(kit_bad_argument);
    if (wrow < 0 || wrow >= w->height()) return report(kit_bad_coordinates);
    std::size_t len = std::strlen(str);
    if (len > static_cast<std::size_t>(w->width())) return report(kit_bad_argument);
    int start = w->width() / 2 - static_cast<int>(len) / 2;
    for (std::size_t i = 0; i < len; ++i)
        w->put(wrow, start + static_cast<int>(i),
               Cell{static_cast<unsigned char>(str[i]), static_cast<unsigned char>(attr)});
    return report(kit_ok);
}

int wfill(int wsrow, int wscol, int werow, int wecol, int ch, int attr) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    Rect area = intersect({wsrow, wscol, werow, wecol}, w->local_interior());
    if (area.empty()) return report(kit_bad_coordinates);
    w->fill(area, Cell{static_cast<unsigned char>(ch), static_cast<unsigned char>(attr)});
    return report(kit_ok);
}

int wputs(const char* str) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    if (!str) return report(kit_bad_argument);
    for (const char* p = str; *p; ++p) {
        if (*p == '\n')
            w->new_line();
        else
            w->put_at_cursor(static_cast<unsigned char>(*p));
    }
    return report(kit_ok);
}

int wgotoxy(int wrow, int wcol) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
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
    long len = std::min(static_cast<long>(std::strlen(str)), room);
    long start = first;
    if (tpos == title_right) start = last - len + 1;
    if (tpos == title_centre) start = w->outer.left + (w->outer.width() / 2 - len / 2);
    start = std::clamp(start, static_cast<long>(first), last - len + 1);
    write_row(*w, w->outer.top, start, str, static_cast<std::size_t>(len), last,
              static_cast<unsigned char>(tattr));
    return report(kit_ok);
}

int wmessage(const char* str, int wborder, int leftofs, int attr) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    if (!str || (wborder != 0 && wborder != 1)) return report(kit_bad_argument);
    int row = wborder == 0 ? w->outer.top : w->outer.bottom;
    long start = static_cast<long>(w->outer.left) + leftofs;
    write_row(*w, row, start, str, std::strlen(str), w->outer.right,
              static_cast<unsigned char>(attr));
    return report(kit_ok);
}

}  // namespace korval
