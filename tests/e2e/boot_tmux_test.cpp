// The boot road of the real binary in a real terminal (tmux, 80 x 25): the
// menu as drawn with its colours, the countdown, and the keys that end it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "boot_process.h"
#include "support/menu_screen_text.h"
#include "support/tmux_session.h"

namespace korval::e2e {
namespace {

using std::chrono::milliseconds;

std::string golden(const std::string& name) {
    return read_file(std::string(KORVAL_MENU_FIXTURES) + "/" + name);
}

// The golden screen with `count` in both countdown boxes.
std::string golden_menu_showing(const std::string& count) {
    return testing::with_countdown(golden("boot_3_items.txt"), count);
}

// PC colour number -> the palette colour a 256-colour terminal shows.
int palette_colour(int pc_colour) {
    static const int low[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return low[pc_colour & 7] + (pc_colour & 8);
}

// The golden attribute letters as (foreground, background) palette colours.
void expect_colours_match_golden(const PaneScreen& pane) {
    const std::map<char, int> attribute = {{'s', 8}, {'c', 27}, {'r', 28}, {'y', 30}, {'w', 31}};
    std::istringstream lines(golden("boot_3_items.attr"));
    std::string line;
    int mismatches = 0;
    for (int row = 0; std::getline(lines, line); ++row) {
        for (int col = 0; col < static_cast<int>(line.size()); ++col) {
            int attr = attribute.at(line[col]);
            const PaneCell& cell = pane.at(row, col);
            if (cell.fg != palette_colour(attr & 15) ||
                cell.bg != palette_colour((attr >> 4) & 7)) {
                if (++mismatches <= 5)
                    ADD_FAILURE() << "cell " << row << "," << col << " shows fg " << cell.fg
                                  << " bg " << cell.bg << " for attribute " << attr;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

class BootInTmux : public ::testing::Test {
   protected:
    void SetUp() override { write_file(folder.file("KORVAL.INI"), golden_three_items); }

    TmuxSession& start() {
        TmuxOptions options;
        options.cwd = folder.path();
        session = std::make_unique<TmuxSession>(KORVAL_BINARY, options);
        EXPECT_TRUE(session->ok()) << session->error();
        return *session;
    }

    std::string left_box() const { return session->capture().text(3, 3, 3, 4); }
    std::string right_box() const { return session->capture().text(3, 75, 3, 76); }
    bool boxes_show(const std::string& count) const {
        return left_box() == count + "\n" && right_box() == count + "\n";
    }

    Folder folder;
    std::unique_ptr<TmuxSession> session;
};

TEST_F(BootInTmux, ShowsTheMenuCountsDownAndTakesEnter) {
    TmuxSession& tmux = start();
    ASSERT_TRUE(tmux.wait_until([&] { return boxes_show("10"); })) << tmux.capture_text();
    PaneScreen first = tmux.capture();
    EXPECT_EQ(first.text(), golden_menu_showing("10"));
    expect_colours_match_golden(first);
    EXPECT_FALSE(tmux.cursor_visible());

    ASSERT_TRUE(tmux.wait_until([&] { return boxes_show("09"); }, milliseconds(3000)))
        << tmux.capture_text();
    tmux.send_keys({"Enter"});
    EXPECT_EQ(tmux.wait_for_exit(), 0);
    EXPECT_EQ(read_file(folder.file("KV.BAT")), batch_bytes("CALL BBS.BAT"));
    EXPECT_EQ(read_file(folder.file("KORVAL.INI")), golden_three_items);
    EXPECT_TRUE(tmux.cursor_visible());
    EXPECT_EQ(tmux.capture_text().find_first_not_of(" \n"), std::string::npos)
        << tmux.capture_text();
}

TEST_F(BootInTmux, DigitPicksItsItemAtOnce) {
    TmuxSession& tmux = start();
    ASSERT_TRUE(tmux.wait_for_text("Make A Selection")) << tmux.capture_text();
    tmux.send_keys({"3"});
    EXPECT_EQ(tmux.wait_for_exit(milliseconds(3000)), 0);
    EXPECT_EQ(read_file(folder.file("KV.BAT")), batch_bytes("PACK.EXE -ALL"));
}

// Each arrow ends its step at once and the next number follows: ten of them
// run the count out in far less than the ten seconds it takes alone.
TEST_F(BootInTmux, ArrowKeyStepsTheCountDownByOne) {
    TmuxSession& tmux = start();
    auto started = std::chrono::steady_clock::now();
    const char* counts[] = {"10", "09", "08", "07", "06", "05", "04", "03", "02", "01"};
    for (const char* count : counts) {
        ASSERT_TRUE(tmux.wait_until([&] { return boxes_show(count); }, milliseconds(3000)))
            << "waiting for " << count << "\n"
            << tmux.capture_text();
        tmux.send_keys({"Down"});
    }
    EXPECT_EQ(tmux.wait_for_exit(milliseconds(3000)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(7));
    EXPECT_EQ(read_file(folder.file("KV.BAT")), batch_bytes("CALL BBS.BAT"));
}

TEST_F(BootInTmux, BatchFileThatCannotBeOpenedLeavesTheMenuAndExitsOne) {
    ASSERT_EQ(mkdir(folder.file("KV.BAT").c_str(), 0755), 0);
    TmuxSession& tmux = start();
    ASSERT_TRUE(tmux.wait_for_text("Make A Selection")) << tmux.capture_text();
    tmux.send_keys({"2"});
    EXPECT_EQ(tmux.wait_for_exit(milliseconds(3000)), 1);
    EXPECT_NE(tmux.capture_text().find("Make A Selection - Timeout Defaults to #1"),
              std::string::npos)
        << tmux.capture_text();
    // The cursor the menu hid comes back with the terminal's modes at exit,
    // so it is not checked here.
}

// A UTF-8 KORVAL.INI: in a UTF-8 locale every character shows as itself and
// a wide one in two columns, the golden screen of the menu's own tests; in
// the C locale the characters beyond the line-drawing set show as '?', a
// wide one as '?' and a blank, so that every column stays where it is.
TEST(Utf8FileInTmux, ShowsItsCharactersInAUtf8LocaleAndQuestionMarksInC) {
    for (const char* lang : {"C.UTF-8", "C"}) {
        Folder folder;
        write_file(folder.file("KORVAL.INI"), dos(golden("utf8_file.ini")));
        TmuxOptions options;
        options.cwd = folder.path();
        options.lang = lang;
        TmuxSession tmux(KORVAL_BINARY, options);
        ASSERT_TRUE(tmux.ok()) << tmux.error();
        ASSERT_TRUE(tmux.wait_for_text("Make A Selection")) << tmux.capture_text();
        PaneScreen shown = tmux.capture();
        if (std::string(lang) == "C") {
            EXPECT_EQ(shown.text(0, 31, 0, 48), "Caf? B?ckerei ? ? \n") << lang;
            EXPECT_EQ(shown.text(9, 8, 9, 37), "  ? ? ? ? ? ? ? ?            \u2592\n") << lang;
        } else {
            ASSERT_TRUE(tmux.wait_until([&] { return tmux.capture().text(3, 3, 3, 4) == "10\n"; }));
            EXPECT_EQ(tmux.capture().text(), testing::with_countdown(golden("utf8_file.txt"), "10"))
                << lang;
        }
        tmux.send_keys({"Enter"});
        EXPECT_EQ(tmux.wait_for_exit(), 0) << lang;
        EXPECT_EQ(read_file(folder.file("KV.BAT")), batch_bytes("./creme.sh")) << lang;
    }
}

}  // namespace
}  // namespace korval::e2e
