// The item editor and the first run of the real binary in a real terminal
// (tmux, 80 x 25): the screens with their colours, keys typed at the
// keyboard, the saved KORVAL.INI, the exit status, and ESC acting at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "boot_process.h"
#include "support/tmux_session.h"

namespace korval::e2e {
namespace {

using std::chrono::milliseconds;

std::string config_fixture(const std::string& name) {
    return read_fixture(KORVAL_CONFIG_FIXTURES, name);
}

TmuxOptions in_folder(const Folder& folder) {
    TmuxOptions options;
    options.cwd = folder.path();
    return options;
}

std::string command_line(const std::string& args) {
    return std::string("'") + KORVAL_BINARY + "'" + (args.empty() ? "" : " " + args);
}

// The PC colour of a palette index as the terminal shows it: ANSI and the
// PC order red and blue the other way round.
int pc_colour(int palette) {
    return (palette & 0b1010) | (palette & 1) << 2 | (palette & 4) >> 2;
}

// The pane's cells as PC attribute letters, in the legend of the screen dumps.
std::string attribute_dump(const PaneScreen& screen) {
    static const std::map<int, char> legend = {
        {7, 'g'}, {8, 'd'}, {27, 'c'}, {28, 'r'}, {30, 'y'}, {31, 'w'}, {78, 'R'}, {206, 'B'},
    };
    std::string dump;
    for (int r = 0; r < screen.height; ++r) {
        for (int c = 0; c < screen.width; ++c) {
            const PaneCell& cell = screen.at(r, c);
            int fg = cell.fg < 0 ? 7 : pc_colour(cell.fg & 15);
            int bg = cell.bg < 0 ? 0 : pc_colour(cell.bg & 7);
            auto letter = legend.find(fg | bg << 4 | (cell.blink ? 128 : 0));
            dump += letter == legend.end() ? '?' : letter->second;
        }
        dump += '\n';
    }
    return dump;
}

bool blank(const std::string& text) {
    return text.find_first_not_of(" \n") == std::string::npos;
}

TEST(EditorInATerminal, FirstRunOfAFreshFolder) {
    Folder folder;
    TmuxSession tmux(command_line(""), in_folder(folder));
    ASSERT_TRUE(tmux.ok()) << tmux.error();

    ASSERT_TRUE(tmux.wait_for_text("Now Configuring KORVAL!!")) << tmux.capture_text();
    PaneScreen notice = tmux.capture();
    EXPECT_TRUE(blank(notice.text(0, 0, 4, 79))) << notice.text();
    EXPECT_EQ(notice.text(5, 10, 7, 70),
              "╔═══════════════════════════════════════════════════════════╗\n"
              "║                 Now Configuring KORVAL!!                  ║\n"
              "╚═══════════════════════════════════════════════════════════╝\n");

    ASSERT_TRUE(tmux.wait_for_text("Pick An Option To Change!")) << tmux.capture_text();
    EXPECT_EQ(tmux.capture().text(0, 0, 0, 79),
              "                                Configure KORVAL!                               \n");
    EXPECT_TRUE(tmux.cursor_visible());

    tmux.send_keys({"1", "Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = PROGRAM DESCRIPTION HERE"))
        << tmux.capture_text();
    tmux.send_text("My Board");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = PROGRAM COMMAND HERE")) << tmux.capture_text();
    tmux.send_text("bbs.sh");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_until([&] {
        std::string slot = tmux.capture().text(6, 8, 6, 36);
        return slot == "  My Board                   \n";
    })) << tmux.capture_text();
    tmux.send_keys({"Escape"});

    ASSERT_TRUE(tmux.wait_for_text("Korval is Now Ready!!")) << tmux.capture_text();
    EXPECT_EQ(tmux.capture().text(5, 9, 7, 70),
              "╔════════════════════════════════════════════════════════════╗\n"
              "║                    Korval is Now Ready!!                   ║\n"
              "╚════════════════════════════════════════════════════════════╝\n");
    EXPECT_EQ(tmux.wait_for_exit(), 0);
    EXPECT_TRUE(tmux.cursor_visible());
    EXPECT_TRUE(blank(tmux.capture_text())) << tmux.capture_text();
    EXPECT_EQ(read_file(folder.file("KORVAL.INI")), dos(config_fixture("first_run.saved.ini")));
    EXPECT_FALSE(file_exists(folder.file("KV.BAT")));
}

// /C anywhere inside an argument opens the editor at once, with neither
// notice; ESC at the first prompt saves and ends the run at once.
class EditorRoad : public ::testing::TestWithParam<const char*> {};

TEST_P(EditorRoad, OpensTheEditorWithoutNoticesAndEndsAtOnceOnEsc) {
    Folder folder;
    const std::string three_items = dos(config_fixture("three_items.ini"));
    write_file(folder.file("KORVAL.INI"), three_items);
    TmuxSession tmux(command_line(GetParam()), in_folder(folder));
    ASSERT_TRUE(tmux.ok()) << tmux.error();

    bool notice_seen = false;
    ASSERT_TRUE(tmux.wait_until([&] {
        std::string text = tmux.capture_text();
        notice_seen = notice_seen || text.find("Now Configuring") != std::string::npos;
        return text.find("Pick An Option To Change!") != std::string::npos;
    })) << tmux.capture_text();
    EXPECT_FALSE(notice_seen);

    PaneScreen screen = tmux.capture();
    EXPECT_EQ(screen.text(), config_fixture("editor_screen.txt"));
    EXPECT_EQ(attribute_dump(screen), config_fixture("editor_screen.attr"));
    EXPECT_TRUE(tmux.cursor_visible());
    EXPECT_EQ(tmux.cursor_row(), 3);
    EXPECT_EQ(tmux.cursor_col(), 53);

    auto esc_sent = std::chrono::steady_clock::now();
    tmux.send_keys({"Escape"});
    std::optional<int> status = tmux.wait_for_exit();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - esc_sent).count();
    std::printf("ESC at the first prompt to exit: %.3f s\n", seconds);
    RecordProperty("esc_to_exit_ms", static_cast<int>(seconds * 1000));
    EXPECT_EQ(status, 0);
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(read_file(folder.file("KORVAL.INI")), three_items);
    EXPECT_FALSE(file_exists(folder.file("KV.BAT")));
    EXPECT_EQ(tmux.capture_text().find("Korval is Now Ready"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Arguments, EditorRoad, ::testing::Values("/C", "-x/cfg", "boot /c"),
                         [](const auto& info) {
                             return std::string(info.index == 0   ? "slash_c"
                                                : info.index == 1 ? "inside_a_word"
                                                                  : "second_argument");
                         });

// An edit typed as a user types it: a slip put right with Backspace, a cursor
// key that types nothing, then ESC at the description prompt of a second item,
// which drops what was typed there.
TEST(EditorInATerminal, FullEditTypedAtTheKeyboard) {
    Folder folder;
    write_file(folder.file("KORVAL.INI"), dos(config_fixture("three_items.ini")));
    TmuxSession tmux(command_line("/C"), in_folder(folder));
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    ASSERT_TRUE(tmux.wait_for_text("Pick An Option To Change!")) << tmux.capture_text();

    tmux.send_keys({"2", "Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = Mail Tosser")) << tmux.capture_text();
    tmux.send_text("Mail And Filez");
    tmux.send_keys({"BSpace", "Left"});
    tmux.send_text("s");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = toss.sh")) << tmux.capture_text();
    EXPECT_EQ(tmux.capture().text(8, 40, 8, 53), "Mail And Files\n");
    tmux.send_text("mail.sh");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("  Mail And Files")) << tmux.capture_text();

    tmux.send_keys({"3", "Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = DOS Shell")) << tmux.capture_text();
    tmux.send_text("Dropped");
    tmux.send_keys({"Escape"});
    EXPECT_EQ(tmux.wait_for_exit(), 0);
    EXPECT_EQ(read_file(folder.file("KORVAL.INI")), dos(config_fixture("edit_one_item.saved.ini")));
}

// three_items.ini with `name` for the board and, when given, item 2's
// description and command.
std::string three_items_with(const std::string& name, const std::string& description = "",
                             const std::string& command = "") {
    std::string text = config_fixture("three_items.ini");
    text.replace(text.find("The Board"), 9, name);
    if (!description.empty()) text.replace(text.find("Mail Tosser"), 11, description);
    if (!command.empty()) text.replace(text.find("toss.sh"), 7, command);
    return dos(text);
}

struct TypingCase {
    const char* name;
    std::string board;  // the board's name, in the file's encoding
    std::string saved_description, saved_command;
};

class TypingInATerminal : public ::testing::TestWithParam<TypingCase> {};

// Characters typed in a UTF-8 locale go into the file in its encoding: UTF-8
// in a UTF-8 file, the code page 437 byte in a code page 437 file (which
// has no "日"); ";" goes in neither field.
TEST_P(TypingInATerminal, SavesTheCharactersInTheFilesEncoding) {
    const TypingCase& c = GetParam();
    Folder folder;
    write_file(folder.file("KORVAL.INI"), three_items_with(c.board));
    TmuxSession tmux(command_line("/C"), in_folder(folder));
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    ASSERT_TRUE(tmux.wait_for_text("Pick An Option To Change!")) << tmux.capture_text();
    tmux.send_keys({"2", "Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = Mail Tosser")) << tmux.capture_text();
    tmux.send_text("Cr\u00E8me \u65E5");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = toss.sh")) << tmux.capture_text();
    tmux.send_text("cd /srv; ./cr\u00E8me.sh");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("  Cr\u00E8me")) << tmux.capture_text();
    tmux.send_keys({"Escape"});
    EXPECT_EQ(tmux.wait_for_exit(), 0);
    EXPECT_EQ(read_file(folder.file("KORVAL.INI")),
              three_items_with(c.board, c.saved_description, c.saved_command));
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, TypingInATerminal,
    ::testing::Values(TypingCase{"utf8_file", "Caf\xC3\xA9", "Cr\xC3\xA8me \xE6\x97\xA5",
                                 "cd /srv ./cr\xC3\xA8me.sh"},
                      TypingCase{"cp437_file", "Caf\x82", "Cr\x8Ame ", "cd /srv ./cr\x8Ame.sh"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korval::e2e
