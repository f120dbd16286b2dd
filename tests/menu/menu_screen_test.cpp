// The menu screen as data: whole-screen golden dumps (characters and
// attributes) of the boot and configuration variants, and the handles and
// active window draw_box leaves behind.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ini/ini.h"
#include "menu/korval.h"
#include "menu/menu.h"
#include "menu/settings.h"
#include "menu_test_support.h"
#include "text/encoding.h"

namespace korval::testing {
namespace {

// Descriptions of up to 26 characters (25 in slot 6) fit their bars; the
// longest here fill them to the last cell, and slot 4's is cut at the edge.
const char* const descriptions[13] = {
    "",
    "Start the BBS",
    "Local logon for the sysop",
    "Message packer",
    "Pack and sort every message base",
    "Shell to the command line",
    "Door games - all of them!",
    "Restore the user list",
    "Reboot",
    "File echo processor",
    "Tenth item (never shown)",
    "Eleventh",
    "Twelfth",
};

void load_items(int count) {
    std::strcpy(bbs_name, "The Korval BBS");
    for (int n = 1; n <= count; ++n) std::strcpy(item[n].description, descriptions[n]);
    items = static_cast<std::int16_t>(count + 1);
}

std::string fixture_path(const std::string& name) {
    return std::string(KORVAL_MENU_FIXTURES) + "/" + name;
}

std::string read_fixture(const std::string& name) {
    std::ifstream in(fixture_path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// KORVAL_UPDATE_FIXTURES=1 rewrites the golden files from the screen drawn
// now; review the diff before committing it.
void compare_with_fixture(const std::string& name, const std::string& actual) {
    if (std::getenv("KORVAL_UPDATE_FIXTURES") != nullptr)
        std::ofstream(fixture_path(name), std::ios::binary) << actual;
    EXPECT_EQ(actual, read_fixture(name)) << "golden file " << name;
}

struct ScreenCase {
    const char* name;
    int count;
    bool configuring;
};

class MenuScreen : public MenuTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(MenuScreen, MatchesItsGoldenDump) {
    load_items(GetParam().count);
    config = GetParam().configuring ? 1 : 0;
    draw_box();
    std::string name = GetParam().name;
    compare_with_fixture(name + ".txt", screen().text());
    compare_with_fixture(name + ".attr", screen().attrs(screen_legend()));
}

INSTANTIATE_TEST_SUITE_P(Variants, MenuScreen,
                         ::testing::Values(ScreenCase{"boot_0_items", 0, false},
                                           ScreenCase{"boot_3_items", 3, false},
                                           ScreenCase{"boot_7_items", 7, false},
                                           ScreenCase{"boot_12_items", 12, false},
                                           ScreenCase{"configure", 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A KORVAL.INI in each encoding (fixtures/<name>.ini), read as start-up
// reads it.  In the UTF-8 file slot 3's wide character ends exactly at the
// bar's edge; slot 4's would straddle it, so it is left out and the bar's
// last cell stays blank.
class FileScreen : public MenuTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FileScreen, ShowsTheFilesCharacters) {
    std::string name = GetParam();
    std::string file = dos(read_fixture(name + ".ini"));
    write_file("KORVAL.INI", file);
    use_ini_encoding(text::decide_encoding(file.data(), file.size()));
    char count[14];
    ini_document doc("KORVAL.INI");
    ASSERT_TRUE(doc.loaded());
    read_setting("BBS_NAME", "", bbs_name, 70, doc.info());
    read_setting("NUMBER_ITEMS", "1", count, 13, doc.info());
    items = static_cast<std::int16_t>(std::atoi(count) + 1);
    for (int n = 1; n < items; ++n) load_item_from(doc.info(), n, item[n]);
    draw_box();
    compare_with_fixture(name + ".txt", screen().text());
    compare_with_fixture(name + ".attr", screen().attrs(screen_legend()));
}

INSTANTIATE_TEST_SUITE_P(Encodings, FileScreen, ::testing::Values("utf8_file", "cp437_file"),
                         [](const auto& info) { return std::string(info.param); });

using MenuScreenTest = MenuTest;

struct ActiveCase {
    int count;
    bool configuring;
    int* active;
};

TEST_F(MenuScreenTest, LeavesTheLastSlotsBarActive) {
    const ActiveCase cases[] = {
        {0, false, &window_4},  {1, false, &window_5},  {3, false, &window_7},
        {6, false, &window_11}, {9, false, &window_14}, {12, false, &window_14},
        {0, true, &window_14},
    };
    for (const ActiveCase& c : cases) {
        reset_run_state();
        load_items(c.count);
        config = c.configuring ? 1 : 0;
        draw_box();
        EXPECT_NE(*c.active, 0) << c.count << " items";
        EXPECT_EQ(kit.active_handle(), *c.active) << c.count << " items";
    }
}

TEST_F(MenuScreenTest, ConfigurationVariantShowsNineSlotsAndSetsItems) {
    load_items(2);
    config = 1;
    draw_box();
    EXPECT_EQ(items, 11);
    EXPECT_EQ(window_2, 0);
    EXPECT_EQ(window_3, 0);
    // Slots 3 to 9 show whatever the table holds: nothing here.
    EXPECT_EQ(screen().text(15, 42, 15, 44), " 9 \n");
    EXPECT_EQ(screen().text(15, 48, 15, 76), std::string(29, ' ') + "\n");
}

TEST_F(MenuScreenTest, EmptyBoardNameLeavesTheTopRowBlank) {
    load_items(1);
    bbs_name[0] = '\0';
    draw_box();
    EXPECT_EQ(screen().text(0, 0, 0, 79), std::string(80, ' ') + "\n");
    EXPECT_EQ(screen().attrs(screen_legend(), 0, 0, 0, 79), std::string(80, 'w') + "\n");
}

// The bar shows exactly its 29 cells: never wrapped, never scrolled away.
TEST_F(MenuScreenTest, LongDescriptionsAreCutAtTheBarsEdge) {
    load_items(6);
    std::strcpy(item[1].description, std::string(49, 'x').c_str());
    std::strcpy(item[6].description, "abcdefghijklmnopqrstuvwxyz0123456789");
    draw_box();
    EXPECT_EQ(screen().text(6, 8, 6, 36), "  " + std::string(27, 'x') + "\n");
    EXPECT_EQ(screen().text(6, 48, 6, 76), "   abcdefghijklmnopqrstuvwxyz\n");
    EXPECT_EQ(screen().attrs(screen_legend(), 6, 48, 6, 76), std::string(29, 'y') + "\n");
}

}  // namespace
}  // namespace korval::testing
