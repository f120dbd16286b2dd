// What the editor and first-run roads are handed.  This test program links
// stand-ins for the editor that record the run's state when they are called,
// instead of the editor itself.
#include <string>

#include "config/config.h"
#include "ini/ini.h"
#include "menu/korval.h"
#include "menu/menu_test_support.h"

namespace korval {

namespace {

struct Handover {
    const char* road = nullptr;
    int items = -1;
    int config = -1;
    int startup = -1;
    bool cursor_visible = false;
    bool screen_blank = false;
};
Handover handover;

void record(const char* road) {
    Kit& kit = *current_kit();
    handover = {
        road, items, config, startup, kit.cursor().visible, kit.screen().text() == Grid().text()};
}

}  // namespace

bool config_korval(const file_platform::file_ops&) {
    record("editor");
    return true;
}
void working() {}
void program_ready() {}
bool first_run_setup(const file_platform::file_ops&) {
    record("first run");
    return true;
}

namespace testing {
namespace {

std::string ini_with_count(const std::string& count, const std::string& first_description) {
    return dos_lines({"[KORVAL]", "BBS_NAME = B", "NUMBER_ITEMS = " + count,
                      "ITEM_1_DESC = " + first_description, "ITEM_1_COMM = one",
                      "ITEM_2_DESC = Two", "ITEM_2_COMM = two", "ITEM_3_DESC = Three",
                      "ITEM_3_COMM = three"});
}

class RoadHandover : public MenuTest {
   protected:
    RoadHandover() { handover = {}; }
};

// The editor road loads nothing but the board name: no count, no items, and
// the screen and cursor as the run found them.
TEST_F(RoadHandover, EditorGetsNoItemsAndAnUntouchedScreen) {
    std::string ini = ini_with_count("3", "One");
    write_file("KORVAL.INI", ini);
    EXPECT_EQ(run({"/C"}), 0);
    EXPECT_STREQ(handover.road, "editor");
    EXPECT_EQ(handover.items, 0);
    EXPECT_EQ(handover.config, 1);
    EXPECT_TRUE(handover.cursor_visible);
    EXPECT_STREQ(item[1].description, "");
    EXPECT_STREQ(bbs_name, "B");
    EXPECT_EQ(read_file("KORVAL.INI"), ini);
    EXPECT_EQ(screen().text(), Grid().text());  // cleared after the editor
}

// The first run is handed the items as loaded, not cut at the placeholder,
// on a clear screen with the cursor hidden.
TEST_F(RoadHandover, FirstRunGetsTheLoadedCountOnAClearScreen) {
    write_file("KORVAL.INI", ini_with_count("3", "PROGRAM DESCRIPTION HERE"));
    EXPECT_EQ(run(), 0);
    EXPECT_STREQ(handover.road, "first run");
    EXPECT_EQ(handover.items, 4);
    EXPECT_EQ(handover.config, 0);
    EXPECT_EQ(handover.startup, 1);
    EXPECT_FALSE(handover.cursor_visible);
    EXPECT_TRUE(handover.screen_blank);
    EXPECT_STREQ(item[3].command, "three");
}

// A missing file flags the first run even when the defaults it gets written
// with would not: every start-up key is added in reading order.
TEST_F(RoadHandover, MissingFileIsAFirstRunWithOneItemLoaded) {
    EXPECT_EQ(run(), 0);
    EXPECT_STREQ(handover.road, "first run");
    EXPECT_EQ(handover.items, 2);
    EXPECT_EQ(handover.startup, 1);
    EXPECT_EQ(read_file("KORVAL.INI"),
              dos_lines({"", "[KORVAL]", "BBS_NAME = YOUR NAME HERE", "NUMBER_ITEMS = 1",
                         "ITEM_1_DESC = PROGRAM DESCRIPTION HERE",
                         "ITEM_1_COMM = PROGRAM COMMAND HERE"}));
}

TEST_F(RoadHandover, SlashCWithAMissingFileWritesOnlyTheBoardName) {
    EXPECT_EQ(run({"x", "-x/cfg"}), 0);
    EXPECT_STREQ(handover.road, "editor");
    EXPECT_EQ(handover.startup, 1);  // set by the store, and not looked at
    EXPECT_EQ(read_file("KORVAL.INI"), dos_lines({"", "[KORVAL]", "BBS_NAME = YOUR NAME HERE"}));
}

}  // namespace
}  // namespace testing
}  // namespace korval
