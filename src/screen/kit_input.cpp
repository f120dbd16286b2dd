// Line input: a line typed into a caller's buffer, echoed in the window.
#include "screen/kit_parts.h"

namespace korval {

namespace {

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

int wgetns(char* str, int maxchars) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    if (!str || maxchars < 0) return report(kit_bad_argument);
    Kit& kit = *current_kit();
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

}  // namespace korval
