/*
 * Overwrites both countdown boxes in a screen's text, leaving other rows alone.
 */
#include "support/menu_screen_text.h"

#include <sstream>
#include <vector>

namespace korval::testing {

std::string with_countdown(const std::string& screen_text, const std::string& count) {
    std::istringstream lines(screen_text);
    std::string line, result;
    for (int row = 0; std::getline(lines, line); ++row) {
        if (row == 3) {
            // Frames and shading take several bytes of UTF-8 each.
            std::vector<std::size_t> cells;
            // Bytes of the form 10xxxxxx continue a character, so cells[n] is where character n
            // starts.
            for (std::size_t i = 0; i < line.size(); ++i)
                if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) cells.push_back(i);
            if (cells.size() > 76) {
                // Right box first: a count of another byte length would shift offsets after
                // cells[3].
                line.replace(cells[75], 2, count);
                line.replace(cells[3], 2, count);
            }
        }
        result += line + "\n";
    }
    return result;
}

}  // namespace korval::testing
