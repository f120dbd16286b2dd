// The menu screen: shaded background with title and banner, the two
// countdown boxes, the prompt box and up to nine item slots.
#include <cstdio>
#include <cstring>
#include <string>

#include "menu/korval.h"
#include "menu/menu.h"
#include "screen/kit.h"
#include "text/encoding.h"

namespace korval {

namespace {

// Attributes of the screen.
constexpr int attr_bar_shadow = 8;   // dark grey on black
constexpr int attr_blue_frame = 17;  // blue on blue
constexpr int attr_light_cyan = 27;  // prompt frame, slot numbers
constexpr int attr_countdown = 28;   // light red on blue
constexpr int attr_yellow = 30;      // countdown frames, tabs and bars
constexpr int attr_white = 31;       // background, title, banner, prompt

constexpr int shade_character = 178;
constexpr int bar_width = 29;
constexpr int slot_count = 9;

struct Slot {
    int row;
    int tab_column;  // the bar starts 6 columns right of it
    int* tab;
    int* bar;
    const char* description_format;
};

// Slot k is slots[k - 1]: five on the left, four on the right.
// clang-format off
const Slot slots[slot_count] = {
    { 6,  2, &windowt_5,  &window_5,  "  %s"},
    { 9,  2, &windowt_6,  &window_6,  "  %s"},
    {12,  2, &windowt_7,  &window_7,  "  %s"},
    {15,  2, &windowt_8,  &window_8,  "  %s"},
    {18,  2, &windowt_9,  &window_9,  "  %s"},
    { 6, 42, &windowt_11, &window_11, "   %s"},
    { 9, 42, &windowt_12, &window_12, "  %s"},
    {12, 42, &windowt_13, &window_13, "  %s"},
    {15, 42, &windowt_14, &window_14, "  %s"},
};
// clang-format on

bool configuring() {
    return config == 1;
}

// The banner names the program and the version KV.BAT carries.
void draw_banner() {
    char banner[40];
    std::snprintf(banner, sizeof banner, "Korvalite! Version %s", korval_version);
    wcenters(24, attr_white, banner);
}

void draw_background() {
    window_1 = wopen(0, 0, 24, 79, box_none, attr_blue_frame, attr_white);
    wfill(1, 0, 23, 79, shade_character, attr_white);
    wcenters(0, attr_white, configuring() ? "Configure KORVAL!" : bbs_name);
    draw_banner();
}

void draw_countdown_boxes() {
    window_2 = wopen(2, 2, 4, 5, box_single, attr_yellow, attr_countdown);
    window_3 = wopen(2, 74, 4, 77, box_single, attr_yellow, attr_countdown);
}

void draw_prompt_box() {
    window_4 = wopen(2, 10, 4, 69, box_double, attr_light_cyan, attr_white);
    if (!configuring()) wcenters(0, attr_white, "Make A Selection - Timeout Defaults to #1");
}

void open_slot(const Slot& slot) {
    int row = slot.row;
    int column = slot.tab_column;
    *slot.tab = wopen(row, column, row, column + 2, box_none, attr_light_cyan, attr_yellow);
    *slot.bar = wopen(row, column + 6, row, column + 34, box_none, attr_light_cyan, attr_yellow);
    wshadow(attr_bar_shadow);
}

// Writes `shown` (at most a bar's width in cells) from the active bar's
// first cell.  What fits before the last cell goes out through the cursor;
// a longer text is then written whole on the bar's row, which puts the last
// cell without moving the cursor, so that it never passes the edge and the
// one-row bar never scrolls.
void put_in_bar(const std::string& shown) {
    std::size_t before_last =
        text::cut_to_width(shown.data(), shown.size(), bar_width - 1, ini_encoding);
    wputs(shown.substr(0, before_last).c_str());
    if (before_last < shown.size()) wmessage(shown.c_str(), 0, 0, attr_yellow);
}

void fill_slot(int number, const Slot& slot) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", number);
    wactiv(*slot.tab);
    wcenters(0, attr_light_cyan, text);
    wactiv(*slot.bar);
    put_in_bar(bar_text(number, item[number].description));
}

}  // namespace

std::string bar_text(int slot, const char* description) {
    char text[80];
    std::snprintf(text, sizeof text, slots[slot - 1].description_format, description);
    // A wide character that would straddle the bar's edge is left out: the
    // bar's last cell then stays blank.
    return std::string(text, text::cut_to_width(text, std::strlen(text), bar_width, ini_encoding));
}

void draw_box() {
    if (configuring()) items = 11;
    clrscrn();
    draw_background();
    if (!configuring()) draw_countdown_boxes();
    draw_prompt_box();
    // Every window is open before any slot text is written.
    for (int k = 1; k <= slot_count && k < items; ++k) open_slot(slots[k - 1]);
    for (int k = 1; k <= slot_count && k < items; ++k) fill_slot(k, slots[k - 1]);
}

}  // namespace korval
