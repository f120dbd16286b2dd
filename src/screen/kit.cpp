// The window stack and the kit calls.  Each window keeps its own cells
// (frame and interior); the screen is composed from the stack, bottom to
// top, whenever it is looked at or presented, so closing or raising a window
// needs no saved copy of what it covered.
#include "screen/kit.h"

#include <algorithm>
#include <cstring>

namespace korval {

WindowInfo _winfo;

namespace {

Kit* installed_kit = nullptr;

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

Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
            std::min(a.right, b.right)};
}

Rect shifted(const Rect& r, int rows, int cols) {
    return {r.top + rows, r.left + cols, r.bottom + rows, r.right + cols};
}

// Keeps every rectangle's arithmetic (sizes, shadow offsets) well inside int.
constexpr int coordinate_limit = 32767;

bool coordinate_ok(int v) {
    return v >= -coordinate_limit - 1 && v <= coordinate_limit;
}

struct FrameChars {
    unsigned char top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};
constexpr FrameChars single_line{218, 191, 192, 217, 196, 179};
constexpr FrameChars double_line{201, 187, 200, 188, 205, 186};

// One open window.  Its cells are kept at their screen positions; only the
// part of its rectangle that lies on the screen is stored, the rest is
// clipped away when the window opens.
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
    Cell cells[screen_rows][screen_cols];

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
        if (outer.contains(row, col) && screen_rect.contains(row, col)) cells[row][col] = cell;
    }
    void put(int wrow, int wcol, Cell cell) {
        if (!local_interior().contains(wrow, wcol)) return;
        put_screen(interior.top + wrow, interior.left + wcol, cell);
    }

    void fill(const Rect& area, Cell cell) {
        Rect r = intersect(area, visible_interior());
        for (int row = r.top; row <= r.bottom; ++row)
            for (int col = r.left; col <= r.right; ++col) put(row, col, cell);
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
                cells[sr][sc] = below_on_screen ? cells[sr + 1][sc] : Cell{' ', text_attr};
            }
        }
    }

    void new_line() {
        cursor_col = 0;
        if (++cursor_row == height()) {
            scroll_up();
            cursor_row = height() - 1;
        }
    }

    // Writes at the cursor and advances it; past the right edge it goes on
    // at the next row at once, as the PC's teletype output does.
    void put_at_cursor(unsigned char ch) {
        put(cursor_row, cursor_col, Cell{ch, text_attr});
        if (++cursor_col == width()) new_line();
    }

    void draw_frame(const FrameChars& f, unsigned char attr) {
        Rect v = intersect(outer, screen_rect);
        for (int row = v.top; row <= v.bottom; ++row) {
            for (int col = v.left; col <= v.right; ++col) {
                if (interior.contains(row, col)) continue;
                cells[row][col] = Cell{frame_char(f, row, col), attr};
            }
        }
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
};

}  // namespace

struct Kit::Impl {
    std::vector<std::unique_ptr<Window>> stack;  // bottom first; the last is active
    int last_handle = 0;
    bool cursor_visible = true;
    Grid composed;

    Window* active() { return stack.empty() ? nullptr : stack.back().get(); }

    void compose() {
        composed = Grid{};  // what a screen clear leaves: spaces in attribute 7
        for (const auto& w : stack) {
            if (!w->shown) continue;
            if (w->has_shadow) {
                recolour(intersect(w->shadow_below(), screen_rect), w->shadow_attr);
                recolour(intersect(w->shadow_right(), screen_rect), w->shadow_attr);
            }
            Rect v = intersect(w->outer, screen_rect);
            for (int row = v.top; row <= v.bottom; ++row)
                for (int col = v.left; col <= v.right; ++col)
                    composed.cells[row][col] = w->cells[row][col];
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

Kit::Kit(Keyboard& keyboard, Clock& clock, Display* display)
    : impl_(std::make_unique<Impl>()), keyboard_(keyboard), clock_(clock), display_(display) {}

Kit::~Kit() {
    if (installed_kit == this) installed_kit = nullptr;
}

const Grid& Kit::screen() {
    impl_->compose();
    return impl_->composed;
}

CursorState Kit::cursor() {
    return impl_->cursor();
}

void Kit::present() {
    if (!display_) return;
    display_->present(screen(), cursor());
}

int Kit::open_windows() const {
    return static_cast<int>(impl_->stack.size());
}

int Kit::active_handle() const {
    return impl_->stack.empty() ? 0 : impl_->stack.back()->handle;
}

void install_kit(Kit* kit) {
    installed_kit = kit;
}

Kit* current_kit() {
    return installed_kit;
}

namespace {

int report(int code) {
    _winfo.errno_ = code;
    return code;
}

// wopen's result when it opens nothing.
int not_opened(int code) {
    report(code);
    return 0;
}

Kit::Impl* kit_state() {
    return installed_kit ? &installed_kit->impl() : nullptr;
}

// The active window, or null with the reason left in _winfo.errno_.
Window* active_window() {
    Kit::Impl* state = kit_state();
    if (!state) {
        report(kit_no_kit);
        return nullptr;
    }
    Window* w = state->active();
    if (!w) report(kit_no_active);
    return w;
}

bool valid_box_type(int btype) {
    return btype == box_single || btype == box_double || btype == box_none;
}

std::unique_ptr<Window> make_window(const Rect& outer, int btype, int battr, int wattr) {
    auto w = std::make_unique<Window>();
    w->outer = outer;
    w->framed = btype != box_none;
    w->interior =
        w->framed ? Rect{outer.top + 1, outer.left + 1, outer.bottom - 1, outer.right - 1} : outer;
    w->text_attr = static_cast<unsigned char>(wattr);
    if (btype != box_none)
        w->draw_frame(btype == box_double ? double_line : single_line,
                      static_cast<unsigned char>(battr));
    w->clear_interior(w->text_attr);
    return w;
}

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

// A line being typed into a caller's buffer, echoed at the window's cursor.
// The echo's first character is tracked as the interior scrolls, so that
// character i always lies i cells on from it, wrapping at the right edge.
class LineInput {
   public:
    LineInput(Window& w, char* buffer, int capacity)
        : w_(w),
          buffer_(buffer),
          capacity_(static_cast<std::size_t>(capacity)),
          origin_row_(w.cursor_row),
          origin_col_(w.cursor_col) {}

    // Adds a character and echoes it; ignored once the buffer is full.
    void append(char ch) {
        if (length_ == capacity_) return;
        buffer_[length_++] = ch;
        long before = w_.scrolls;
        w_.put_at_cursor(static_cast<unsigned char>(ch));
        origin_row_ -= w_.scrolls - before;
    }

    void erase_last() {
        if (length_ > 0) unecho(--length_);
    }
    void erase_all() {
        while (length_ > 0) unecho(--length_);
    }

    // Terminates the buffer.
    void finish() { buffer_[length_] = '\0'; }

   private:
    // Blanks the echo of character i and puts the cursor there.  A character
    // scrolled out of the window leaves the cursor on the top row instead.
    void unecho(std::size_t i) {
        long linear = origin_col_ + static_cast<long>(i);
        long row = origin_row_ + linear / w_.width();
        int col = static_cast<int>(linear % w_.width());
        if (row < 0) {
            origin_row_ -= row;  // the next echo goes where the cursor is
            row = 0;
        } else {
            w_.put(static_cast<int>(row), col, Cell{' ', w_.text_attr});
        }
        w_.cursor_row = static_cast<int>(row);
        w_.cursor_col = col;
    }

    Window& w_;
    char* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    long origin_row_;
    int origin_col_;
};

bool printable(int key) {
    return key >= 32 && key <= 126;
}

}  // namespace

int wopen(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr) {
    Kit::Impl* state = kit_state();
    if (!state) return not_opened(kit_no_kit);
    for (int v : {srow, scol, erow, ecol})
        if (!coordinate_ok(v)) return not_opened(kit_bad_coordinates);
    if (!valid_box_type(btype)) return not_opened(kit_bad_argument);
    Rect outer{srow, scol, erow, ecol};
    int frame = btype == box_none ? 0 : 1;
    if (outer.height() <= 2 * frame || outer.width() <= 2 * frame)
        return not_opened(kit_bad_coordinates);
    auto w = make_window(outer, btype, battr, wattr);
    w->handle = ++state->last_handle;
    state->stack.push_back(std::move(w));
    report(kit_ok);
    return state->last_handle;
}

int wclose() {
    if (!active_window()) return _winfo.errno_;
    kit_state()->stack.pop_back();
    return report(kit_ok);
}

int wactiv(int handle) {
    Kit::Impl* state = kit_state();
    if (!state) return report(kit_no_kit);
    auto& stack = state->stack;
    auto found = std::find_if(stack.begin(), stack.end(),
                              [handle](const auto& w) { return w->handle == handle; });
    if (found == stack.end()) return report(kit_bad_handle);
    std::rotate(found, found + 1, stack.end());
    stack.back()->shown = true;
    return report(kit_ok);
}

int wshadow(int attr) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    w->has_shadow = true;
    w->shadow_attr = static_cast<unsigned char>(attr);
    return report(kit_ok);
}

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

int wgetns(char* str, int maxchars) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    if (!str || maxchars < 0) return report(kit_bad_argument);
    Kit& kit = *installed_kit;
    LineInput line(*w, str, maxchars);
    for (;;) {
        kit.present();
        int key = kit.keyboard().read_key(no_deadline);
        if (key == 13) break;
        // A wait without a deadline never times out; -1 can only mean the
        // keyboard has nothing more to give, so it ends the input as ESC does.
        if (key == 27 || key < 0) {
            line.erase_all();
            line.finish();
            return report(kit_escape);
        }
        if (key == 8) line.erase_last();
        if (printable(key)) line.append(static_cast<char>(key));
    }
    line.finish();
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

int wcclear(int attr) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    w->clear_interior(static_cast<unsigned char>(attr));
    w->cursor_row = 0;
    w->cursor_col = 0;
    return report(kit_ok);
}

int waitkeyt(int duration) {
    if (!installed_kit) {
        report(kit_no_kit);
        return -1;
    }
    Kit& kit = *installed_kit;
    kit.present();
    kit.keyboard().discard_typeahead();
    // Counted from the start of the tick in progress, as the PC's tick
    // counter is: a wait of n ticks lasts between n - 1 and n tick periods.
    nanoseconds_t deadline = tick_start(tick_at(kit.clock().now_ns()) + duration);
    report(kit_ok);
    return kit.keyboard().read_key(deadline);
}

void hidecur() {
    if (Kit::Impl* state = kit_state()) state->cursor_visible = false;
}

void showcur() {
    if (Kit::Impl* state = kit_state()) state->cursor_visible = true;
}

void clrscrn() {
    if (Kit::Impl* state = kit_state()) state->clear_screen();
}

void clrscr() {
    clrscrn();
}

void sleep(unsigned seconds) {
    if (!installed_kit) return;
    Kit& kit = *installed_kit;
    kit.present();
    nanoseconds_t now = kit.clock().now_ns();
    nanoseconds_t span = static_cast<nanoseconds_t>(seconds) * 1000000000LL;
    nanoseconds_t deadline = now > no_deadline - span ? no_deadline : now + span;
    kit.keyboard().pause(deadline);
}

}  // namespace korval
