// The window stack's calls: windows opened, closed, raised and shadowed,
// interiors and the whole screen cleared, the cursor shown or hidden.
#include <algorithm>
#include <memory>

#include "screen/kit_parts.h"

namespace korval {

namespace {

bool valid_box_type(int btype) {
    return btype == box_single || btype == box_double || btype == box_none;
}

// Everything the window shows is drawn here, so wopen receives it complete but for its handle.
std::unique_ptr<Window> make_window(Damage& changed, const Rect& outer, int btype, int battr,
                                    int wattr) {
    auto w = std::make_unique<Window>(outer, changed);
    w->framed = btype != box_none;
    // A frame takes one cell on each side: a framed window from row 2 to row 10 has interior rows
    // 3 to 9.
    w->interior =
        w->framed ? Rect{outer.top + 1, outer.left + 1, outer.bottom - 1, outer.right - 1} : outer;
    w->text_attr = static_cast<unsigned char>(wattr);
    if (btype != box_none)
        w->draw_frame(btype == box_double ? double_line : single_line,
                      static_cast<unsigned char>(battr));
    w->clear_interior(w->text_attr);
    return w;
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
    // With a frame, a height of 2 is refused (2 <= 2) and 3 leaves one row inside; without one, a
    // height of 1 will do. Widths follow the same rule.
    if (outer.height() <= 2 * frame || outer.width() <= 2 * frame)
        return not_opened(kit_bad_coordinates);
    auto w = make_window(state->stale, outer, btype, battr, wattr);
    // A refused call returns before this line, so it uses up no handle.
    w->handle = ++state->last_handle;  // drawing it marked its cells as changed
    // The end of the stack is its top, the end wclose pops. The move leaves w null, which is why
    // the handle is returned from state below.
    state->stack.push_back(std::move(w));
    report(kit_ok);
    return state->last_handle;
}

int wclose() {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    Kit::Impl& state = *kit_state();
    // The footprint has to be marked before the pop, which destroys the window w points to.
    state.stale.mark(w->footprint());
    state.stack.pop_back();
    return report(kit_ok);
}

int wactiv(int handle) {
    Kit::Impl* state = kit_state();
    if (!state) return report(kit_no_kit);
    auto& stack = state->stack;
    auto found = std::find_if(stack.begin(), stack.end(),
                              [handle](const auto& w) { return w->handle == handle; });
    if (found == stack.end()) return report(kit_bad_handle);
    Window& raised = **found;
    // Only where the windows it passes over overlap it can the screen
    // change, unless a screen clear had hidden it.
    if (!raised.shown) state->stale.mark(raised.footprint());
    for (auto above = found + 1; above != stack.end(); ++above)
        state->stale.mark(intersect(raised.footprint(), (*above)->footprint()));
    // Raising B in A B C D gives A C D B: the others keep their order. This must follow the
    // marking, since found then stands for another window; raised refers to the window itself and
    // stays good. For a window already on top, the loop and the rotation do nothing.
    std::rotate(found, found + 1, stack.end());
    raised.shown = true;
    return report(kit_ok);
}

int wshadow(int attr) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    w->has_shadow = true;
    w->shadow_attr = static_cast<unsigned char>(attr);
    kit_state()->stale.mark(w->shadow_below());
    kit_state()->stale.mark(w->shadow_right());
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

}  // namespace korval
