/*
 * Builds CR LF text, names the attributes in screen dumps and turns a do_event run into its exit
 * code.
 */
#include "menu_test_support.h"

#include "menu/menu.h"

namespace korval::testing {

std::string dos_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

const std::map<int, char>& screen_legend() {
    // Built on first use and kept, so the returned reference stays valid.
    static const std::map<int, char> legend = {
        {7, '.'}, {8, 's'}, {27, 'c'}, {28, 'r'}, {30, 'y'}, {31, 'w'},
    };
    return legend;
}

int MenuTest::hand_off(std::int16_t eventnum) {
    return ending_code([&] { do_event(eventnum); });
}

}  // namespace korval::testing
