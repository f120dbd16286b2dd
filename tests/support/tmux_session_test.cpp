// The tmux helper itself: the capture parser on a fixture, and a real
// session for keys, colours, exit status, processes and terminal modes.
#include "support/tmux_session.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace korval {
namespace {

TEST(PaneCapture, ParsesColoursCarriedOverLinesAndLineDrawing) {
    // As tmux writes it: escapes only where the pen changes, the state going
    // on over line ends, line drawing shifted in with SO ... SI.
    const std::string captured =
        "\033[44m \033[1m\033[97mAB\n"
        "\033[39mc\033[0m\016qx\017\033[5m\033[38;5;200m\033[48;2;1;2;3mZ\n";
    PaneScreen screen = parse_pane_capture(captured, 5, 3);

    EXPECT_EQ(screen.text(),
              " AB  \n"
              "c\u2500\u2502Z \n"
              "     \n");
    PaneCell blue_space{" ", -1, 4};
    PaneCell bright_a{"A", 15, 4, true};
    EXPECT_EQ(screen.at(0, 0), blue_space);
    EXPECT_EQ(screen.at(0, 1), bright_a);
    PaneCell carried{"c", -1, 4, true};  // fg reset by 39, bold and bg kept
    EXPECT_EQ(screen.at(1, 0), carried);
    EXPECT_EQ(screen.at(1, 1), PaneCell{"\u2500"});
    PaneCell z{"Z", 200, 0x1010203};
    z.blink = true;
    EXPECT_EQ(screen.at(1, 3), z);
    EXPECT_EQ(screen.at(0, 4), PaneCell{});  // padding
    EXPECT_EQ(screen.at(9, 9), PaneCell{});  // outside
    EXPECT_EQ(screen.text(0, 1, 1, 2), "AB\n\u2500\u2502\n");
}

// A wide character takes two columns: the one after it holds no character.
TEST(PaneCapture, WideCharactersTakeTwoColumns) {
    PaneScreen screen = parse_pane_capture("a\u65E5b\n", 5, 1);
    EXPECT_EQ(screen.at(0, 1).ch, "\u65E5");
    EXPECT_EQ(screen.at(0, 2).ch, "");
    EXPECT_EQ(screen.at(0, 3).ch, "b");
    EXPECT_EQ(screen.text(), "a\u65E5b \n");
}

TEST(TmuxSession, RunsInItsOwnEnvironmentAndReportsTheExitStatus) {
    TmuxOptions options;
    options.cwd = "/tmp";
    options.term = "tmux";
    options.env = {{"KORVAL_PROBE", "it's here"}};
    TmuxSession tmux(
        "echo \"[$TERM|$LANG|$KORVAL_PROBE|$(pwd)]\"; "
        "printf '\\033[1;34mblue\\033[0m\\n'; exit 3",
        options);
    ASSERT_TRUE(tmux.ok()) << tmux.error();

    EXPECT_EQ(tmux.wait_for_exit(), 3);
    std::string text = tmux.capture_text();
    EXPECT_NE(text.find("[tmux|C.UTF-8|it's here|/tmp]"), std::string::npos) << text;
    PaneCell b{"b", 4, -1, true};
    EXPECT_EQ(tmux.capture().at(1, 0), b);
}

TEST(TmuxSession, LeavesTermUnsetWhenAskedTo) {
    TmuxOptions options;
    options.term = "";
    TmuxSession tmux("echo \"[${TERM-none}]\"", options);
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    EXPECT_EQ(tmux.wait_for_exit(), 0);
    EXPECT_NE(tmux.capture_text().find("[none]"), std::string::npos);
}

TEST(TmuxSession, TypesKeysTextAndBytesIntoThePane) {
    TmuxSession tmux("stty raw -echo; dd bs=1 count=6 2>/dev/null | od -An -tx1; stty sane");
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    // The bytes must not reach the pane before stty has set raw mode.
    ASSERT_TRUE(tmux.wait_until([&] { return tmux.find_process("dd") != 0; }));
    termios modes;
    ASSERT_TRUE(
        tmux.wait_until([&] { return tmux.pane_termios(modes) && !(modes.c_lflag & ICANON); }));

    tmux.send_text("ab");
    tmux.send_keys({"Enter", "BSpace"});
    tmux.send_hex("1b 01");
    EXPECT_EQ(tmux.wait_for_exit(), 0);
    EXPECT_NE(tmux.capture_text().find("61 62 0d 7f 1b 01"), std::string::npos)
        << tmux.capture_text();
}

TEST(TmuxSession, FindsTheProgramBelowThePaneAndSeesItsSignalStatus) {
    TmuxSession tmux("sleep 30");
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    pid_t sleeper = tmux.find_process("sleep");
    ASSERT_GT(sleeper, 0);
    EXPECT_FALSE(tmux.exit_status().has_value());
    kill(sleeper, SIGTERM);
    EXPECT_EQ(tmux.wait_for_exit(), 128 + SIGTERM);
}

TEST(TmuxSession, KeepsTheModesAndScreenTheCommandLeftAndFollowsAResize) {
    TmuxSession tmux("stty -echo; tput civis; echo left; read line; stty size");
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    ASSERT_TRUE(tmux.wait_for_text("left"));
    ASSERT_TRUE(tmux.resize(100, 30));
    EXPECT_EQ(tmux.capture().width, 100);
    tmux.send_keys({"Enter"});
    EXPECT_EQ(tmux.wait_for_exit(), 0);

    EXPECT_NE(tmux.capture_text().find("30 100"), std::string::npos) << tmux.capture_text();
    termios modes;
    ASSERT_TRUE(tmux.pane_termios(modes));
    EXPECT_FALSE(modes.c_lflag & ECHO);
    EXPECT_FALSE(tmux.cursor_visible());
    EXPECT_FALSE(tmux.alternate_screen());
}

}  // namespace
}  // namespace korval
