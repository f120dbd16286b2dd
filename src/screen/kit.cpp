// The kit: the window stack and the screen composed from it, and the kit
// the calls work on.  Each window keeps its own cells (frame and interior);
// the screen is composed from the stack, bottom to top, whenever it is
// looked at or presented, so closing or raising a window needs no saved
// copy of what it covered.  Every change to a window's cells or to the
// stack marks the screen cells it may change, and only those are composed
// again, and compared with what the display shows: the kit keeps that too,
// so that a display is handed only the cells that changed.  The calls are in
// kit_windows.cpp (the stack), kit_text.cpp (text output), kit_input.cpp
// (line input) and kit_waits.cpp.
#include "screen/kit.h"

#include <cstring>

#include "screen/kit_parts.h"
#include "text/encoding.h"

namespace korval {

WindowInfo _winfo;

namespace {

Kit* installed_kit = nullptr;

}  // namespace

Kit::Kit(Keyboard& keyboard, Clock& clock, Display* display)
    : impl_(std::make_unique<Impl>()), keyboard_(keyboard), clock_(clock), display_(display) {
    // The first frame changes every cell: room for them at once, rather
    // than a dozen regrowths copying what is already there.
    impl_->changes.reserve(static_cast<std::size_t>(screen_rows) * screen_cols);
}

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

// Compares and hands only the cells composed since the last present; the
// count of cells that are not blank follows each cell handed.
void Kit::present() {
    if (!display_) return;
    Impl& state = *impl_;
    state.compose();
    state.changes.clear();
    for (int row = 0; row < screen_rows; ++row) {
        Rect span = state.unpresented.row_span(row);
        for (int col = span.left; col <= span.right; ++col) {
            const Cell& cell = state.composed.cells[row][col];
            Cell& shown = state.front.cells[row][col];
            if (state.front_valid && cell == shown) continue;
            state.front_non_blank += (cell != Cell{}) - (shown != Cell{});
            shown = cell;
            state.changes.push_back({row, col, cell});
        }
    }
    state.unpresented.clear();
    state.front_cursor = cursor();
    state.front_valid = true;
    display_->present(Frame{state.changes, state.front_cursor, state.front_non_blank == 0});
}

bool Kit::redraw() {
    Impl& state = *impl_;
    if (!display_ || !state.front_valid) return false;
    display_->start_afresh();
    // Every cell counts as changed.
    state.front_valid = false;
    state.unpresented.mark_all();
    present();
    return true;
}

void Kit::beep() {
    if (display_) display_->beep();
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

text::Encoding kit_text_encoding() {
    return installed_kit ? installed_kit->text_encoding() : text::Encoding::cp437;
}

void set_text_encoding(text::Encoding encoding) {
    if (installed_kit) installed_kit->set_text_encoding(encoding);
}

int report(int code) {
    _winfo.errno_ = code;
    return code;
}

int not_opened(int code) {
    report(code);
    return 0;
}

Kit::Impl* kit_state() {
    return installed_kit ? &installed_kit->impl() : nullptr;
}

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

std::vector<Glyph> glyphs_of(const char* str, std::size_t length) {
    std::vector<Glyph> glyphs;
    for (text::Reader reader(str, length, kit_text_encoding()); !reader.done();) {
        char32_t ch = shown_char(reader.next());
        int width = text::char_width(ch);
        if (width > 0) glyphs.push_back({ch, width});
    }
    return glyphs;
}

std::vector<Glyph> glyphs_of(const char* str) {
    return glyphs_of(str, std::strlen(str));
}

}  // namespace korval
