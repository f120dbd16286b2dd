// Line input: a line typed into a caller's buffer, echoed in the window.
#include <cstring>
#include <string>

#include "screen/keys.h"
#include "screen/kit_parts.h"
#include "text/encoding.h"

namespace korval {

namespace {

// A line being typed into a caller's buffer, echoed at the window's cursor.
// Each character keeps where it was echoed, so that Backspace blanks its
// cells wherever the wrap and the interior's scrolls have put them.
class LineInput {
   public:
    LineInput(Window& w, char* buffer, std::size_t room, std::size_t max_chars)
        : w_(w), buffer_(buffer), room_(room), max_chars_(max_chars) {}

    // Adds a character in `encoding` and echoes it.  Returns false, changing
    // nothing, when the line is full or the character's bytes do not fit.
    bool append(char32_t ch, text::Encoding encoding) {
        if (typed_.size() == max_chars_) return false;
        std::string bytes;
        if (!text::append_encoded(bytes, ch, encoding) || length_ + bytes.size() > room_)
            return false;
        std::memcpy(buffer_ + length_, bytes.data(), bytes.size());
        length_ += bytes.size();
        Glyph g{shown_char(ch), text::char_width(ch)};
        typed_.push_back({bytes.size(), g.width, w_.put_at_cursor(g)});
        return true;
    }

    // Removes the last character; false when there is none.
    bool erase_last() {
        if (typed_.empty()) return false;
        unecho(typed_.back());
        length_ -= typed_.back().bytes;
        typed_.pop_back();
        return true;
    }
    void erase_all() {
        while (erase_last()) {
        }
    }

    // Terminates the buffer.
    void finish() { buffer_[length_] = '\0'; }

   private:
    struct Typed {
        std::size_t bytes;
        int width;
        EchoPlace place;
    };

    // Blanks the echo of a character and puts the cursor there.  A
    // character scrolled out of the window leaves the cursor on the top row
    // instead.
    void unecho(const Typed& t) {
        long row = t.place.row - w_.scrolls;
        if (row < 0) {
            row = 0;
        } else {
            for (int i = 0; i < t.width; ++i)
                w_.put(static_cast<int>(row), t.place.col + i, Cell{' ', w_.text_attr});
        }
        w_.cursor_row = static_cast<int>(row);
        w_.cursor_col = t.place.col;
    }

    Window& w_;
    char* buffer_;
    std::size_t room_;       // bytes, the terminator not counted
    std::size_t max_chars_;  // characters
    std::size_t length_ = 0;
    std::vector<Typed> typed_;
};

// True for a key that is a character a line can hold: printable ASCII, and
// beyond it any character but the C1 controls, the surrogates and what a
// cell cannot show on its own (a combining mark).
bool is_typed_char(int key) {
    if (key < 32 || key == 127 || (key >= 0x80 && key < 0xA0)) return false;
    if (key > 0x10FFFF || (key >= 0xD800 && key <= 0xDFFF)) return false;
    return text::char_width(static_cast<char32_t>(key)) > 0;
}

}  // namespace

int wgetns(char* str, int maxchars) {
    if (maxchars < 0) return report(kit_bad_argument);
    return wgetns(str, maxchars, static_cast<std::size_t>(maxchars) + 1);
}

int wgetns(char* str, int maxchars, std::size_t size, std::u32string_view refused) {
    Window* w = active_window();
    if (!w) return _winfo.errno_;
    if (!str || maxchars < 0 || size == 0) return report(kit_bad_argument);
    Kit& kit = *current_kit();
    LineInput line(*w, str, size - 1, static_cast<std::size_t>(maxchars));
    for (;;) {
        kit.present();
        int key = kit.read_key(no_deadline);
        if (key == key_enter) break;
        // The screen was drawn anew; the line stays as it is.
        if (key == key_redraw) continue;
        // A wait without a deadline never times out; -1 can only mean the
        // keyboard has nothing more to give, so it ends the input as ESC does.
        if (key == key_esc || key < 0) {
            line.erase_all();
            line.finish();
            return report(kit_escape);
        }
        bool taken = false;
        if (key == key_backspace) {
            taken = line.erase_last();
        } else if (is_typed_char(key)) {
            auto ch = static_cast<char32_t>(key);
            taken = refused.find(ch) == std::u32string_view::npos &&
                    line.append(ch, kit.text_encoding());
        }
        if (!taken) kit.beep();
    }
    line.finish();
    return report(kit_ok);
}

}  // namespace korval
