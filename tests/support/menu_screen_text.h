// The boot menu's screen as text (UTF-8, one line per row, as tmux captures
// it or a golden file holds it).
#pragma once

#include <string>

namespace korval::testing {

// `screen_text` with `count` (two characters) in both countdown boxes: row
// 3, columns 3-4 and 75-76, counted in cells, not bytes.  A screen whose row
// 3 is too short for the boxes comes back as it was.
std::string with_countdown(const std::string& screen_text, const std::string& count);

}  // namespace korval::testing
