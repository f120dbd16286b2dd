// The grid's text and attribute dumps.
#include <algorithm>

#include "screen/kit.h"
#include "text/encoding.h"

namespace korval {

namespace {

// The rectangle of a dump, cut to the grid.
struct Region {
    // All four sides are inclusive, so bottom < top means no rows and right < left no columns.
    int top, left, bottom, right;
};

// Sides are cut independently and never swapped: rows -3 to 30 become 0 to 24, but 30 to 40 become
// 30 to 24, over which the dump loops run zero times.
Region clip_to_grid(int top, int left, int bottom, int right) {
    return {std::max(top, 0), std::max(left, 0), std::min(bottom, screen_rows - 1),
            std::min(right, screen_cols - 1)};
}

}  // namespace

std::string Grid::text() const {
    return text(0, 0, screen_rows - 1, screen_cols - 1);
}

std::string Grid::text(int top, int left, int bottom, int right) const {
    Region r = clip_to_grid(top, left, bottom, right);
    std::string out;
    for (int row = r.top; row <= r.bottom; ++row) {
        for (int col = r.left; col <= r.right; ++col) {
            char32_t ch = cells[row][col].ch;
            // A rectangle whose left edge falls on a tail loses that character entirely, since its
            // first cell lies outside.
            if (ch == wide_tail) continue;
            // A PC shows character 0 as a blank.
            text::append_utf8(out, ch == 0 ? U' ' : ch);
        }
        // Added even when the column range is empty, so such rows give bare newlines.
        out += '\n';
    }
    return out;
}

std::string Grid::attrs(const std::map<int, char>& legend) const {
    return attrs(legend, 0, 0, screen_rows - 1, screen_cols - 1);
}

std::string Grid::attrs(const std::map<int, char>& legend, int top, int left, int bottom,
                        int right) const {
    Region r = clip_to_grid(top, left, bottom, right);
    std::string out;
    for (int row = r.top; row <= r.bottom; ++row) {
        for (int col = r.left; col <= r.right; ++col) {
            // The attribute is unsigned, so blinking ones look up as 128 to 255, never negative.
            auto found = legend.find(cells[row][col].attr);
            // Tails get a letter too, so columns here run ahead of text() after a wide character.
            out += found == legend.end() ? '?' : found->second;
        }
        out += '\n';
    }
    return out;
}

}  // namespace korval
