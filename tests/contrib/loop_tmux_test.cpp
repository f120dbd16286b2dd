// korval-loop with the real korval in a real terminal (tmux, 80 x 25): the
// chosen command runs on the terminal and the menu comes back; the
// time-out; a failed command named, and the wait a key ends; a first run
// that hands over nothing; a KV.BAT that cannot be written; the terminal
// given back when korval is killed, and when the loop gets SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <string>

#include "contrib/loop_rig.h"
#include "support/test_files.h"
#include "support/tmux_session.h"

namespace korval::contrib {
namespace {

using std::chrono::milliseconds;

const std::string probe_items =
    "[KORVAL]\r\nBBS_NAME = Loop Board\r\nNUMBER_ITEMS = 3\r\n"
    "ITEM_1_DESC = Probe one\r\nITEM_1_COMM = sh probe.sh 1\r\n"
    "ITEM_2_DESC = Probe two\r\nITEM_2_COMM = sh probe.sh 2\r\n"
    "ITEM_3_DESC = Wait for Ctrl-C\r\nITEM_3_COMM = sleep 60\r\n";

// Item 2 fails (sh cannot find it); item 3 notes the terminal's modes.
const std::string failing_items =
    "[KORVAL]\r\nBBS_NAME = Loop Board\r\nNUMBER_ITEMS = 3\r\n"
    "ITEM_1_DESC = Probe one\r\nITEM_1_COMM = sh probe.sh 1\r\n"
    "ITEM_2_DESC = Not there\r\nITEM_2_COMM = nosuchprog\r\n"
    "ITEM_3_DESC = Terminal modes\r\nITEM_3_COMM = stty -a > stty.txt\r\n";

const std::string on_terminal = " tty tty tty\n";

class LoopInTmux : public ::testing::Test {
   protected:
    void SetUp() override { write_probe(rig); }

    // `wait`: the seconds a failed command's message stays; empty for the
    // loop's own 5.
    TmuxSession& start(const std::string& wait = "") {
        TmuxOptions options;
        if (!wait.empty()) options.env = {{"KORVAL_LOOP_WAIT", wait}};
        session = std::make_unique<TmuxSession>(rig.loop_command(), options);
        EXPECT_TRUE(session->ok()) << session->error();
        return *session;
    }

    // Both countdown boxes of the menu show `count`.
    bool boxes_show(const std::string& count) const {
        PaneScreen pane = session->capture();
        return pane.text(3, 3, 3, 4) == count + "\n" && pane.text(3, 75, 3, 76) == count + "\n";
    }
    // A menu drawn after the last one that got a key: the count starts at
    // 10, and the keys are pressed at 09, so an old menu never shows 10.
    bool wait_for_fresh_menu(milliseconds timeout = milliseconds(15000)) const {
        return session->wait_until([&] { return boxes_show("10"); }, timeout);
    }
    bool wait_for_ran(const std::string& text, milliseconds timeout = milliseconds(15000)) const {
        return session->wait_until([&] { return ran(rig) == text; }, timeout);
    }
    void press_at_nine(const std::string& key) const {
        ASSERT_TRUE(session->wait_until([&] { return boxes_show("09"); }))
            << session->capture_text();
        session->send_keys({key});
    }

    LoopRig rig;
    std::unique_ptr<TmuxSession> session;
};

TEST_F(LoopInTmux, DigitRunsItsCommandOnTheTerminalThenTheMenuComesBack) {
    testing::write_file(rig.board_file("KORVAL.INI"), probe_items);
    TmuxSession& tmux = start();
    ASSERT_TRUE(wait_for_fresh_menu()) << tmux.capture_text();

    press_at_nine("2");
    ASSERT_TRUE(wait_for_ran("2" + on_terminal)) << ran(rig) << tmux.capture_text();
    ASSERT_TRUE(wait_for_fresh_menu()) << tmux.capture_text();
    press_at_nine("1");
    EXPECT_TRUE(wait_for_ran("2" + on_terminal + "1" + on_terminal)) << ran(rig);
    EXPECT_FALSE(tmux.exit_status().has_value());
}

TEST_F(LoopInTmux, TimeOutRunsItemOne) {
    testing::write_file(rig.board_file("KORVAL.INI"), probe_items);
    TmuxSession& tmux = start();
    ASSERT_TRUE(wait_for_ran("1" + on_terminal, milliseconds(20000))) << tmux.capture_text();
    EXPECT_TRUE(wait_for_fresh_menu()) << tmux.capture_text();
}

// Ctrl-C reaches the chosen program, which ends; the loop names it on a
// line of its own, goes on, and after its 5 seconds' wait the menu comes
// back.
TEST_F(LoopInTmux, CtrlCEndsTheCommandAndNotTheLoop) {
    testing::write_file(rig.board_file("KORVAL.INI"), probe_items);
    TmuxSession& tmux = start();
    press_at_nine("3");
    ASSERT_NE(tmux.find_process("sleep"), 0) << tmux.capture_text();
    tmux.send_keys({"C-c"});
    EXPECT_TRUE(tmux.wait_for_text("korval-loop: item 3 (sleep 60) ended with exit status 130"))
        << tmux.capture_text();
    // On a line of its own, not after the ^C the terminal echoed.
    EXPECT_NE(tmux.capture_text().find("\nkorval-loop: item 3 (sleep 60)"), std::string::npos)
        << tmux.capture_text();
    ASSERT_TRUE(wait_for_fresh_menu()) << tmux.capture_text();
    press_at_nine("1");
    EXPECT_TRUE(wait_for_ran("1" + on_terminal)) << tmux.capture_text();
}

// A failed command's own message and the loop's stay on the screen until
// a key ends the wait (25 seconds here); the key goes to no menu, and the
// terminal has its modes back.
TEST_F(LoopInTmux, FailedCommandIsNamedAndAKeyBringsTheMenuBack) {
    testing::write_file(rig.board_file("KORVAL.INI"), failing_items);
    TmuxSession& tmux = start("25");
    press_at_nine("2");
    ASSERT_TRUE(tmux.wait_for_text("korval-loop: item 2 (nosuchprog) ended with exit status 127"))
        << tmux.capture_text();
    EXPECT_TRUE(tmux.wait_for_text("nosuchprog: not found")) << tmux.capture_text();
    EXPECT_FALSE(wait_for_fresh_menu(milliseconds(1500))) << tmux.capture_text();

    tmux.send_keys({"1"});
    ASSERT_TRUE(wait_for_fresh_menu(milliseconds(10000))) << tmux.capture_text();
    press_at_nine("3");
    ASSERT_TRUE(tmux.wait_until([&] {
        return !testing::read_file(rig.board_file("stty.txt")).empty();
    })) << tmux.capture_text();
    std::string modes = testing::read_file(rig.board_file("stty.txt"));
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_EQ(ran(rig), "");
}

TEST_F(LoopInTmux, FailedCommandsWaitEndsByItself) {
    testing::write_file(rig.board_file("KORVAL.INI"), failing_items);
    TmuxSession& tmux = start("1");
    press_at_nine("2");
    ASSERT_TRUE(tmux.wait_for_text("korval-loop: item 2 (nosuchprog) ended with exit status 127"))
        << tmux.capture_text();
    ASSERT_TRUE(wait_for_fresh_menu()) << tmux.capture_text();
    press_at_nine("1");
    EXPECT_TRUE(wait_for_ran("1" + on_terminal)) << tmux.capture_text();
}

// A command that succeeds leaves no word from the loop, nor its wait: the
// menu is back well before the 25 seconds a failure would hold it.
TEST_F(LoopInTmux, SucceededCommandIsNotNamed) {
    testing::write_file(rig.board_file("KORVAL.INI"), failing_items);
    TmuxSession& tmux = start("25");
    press_at_nine("1");
    ASSERT_TRUE(wait_for_ran("1" + on_terminal)) << tmux.capture_text();
    ASSERT_TRUE(wait_for_fresh_menu()) << tmux.capture_text();
}

// The first run writes no KV.BAT: the one planted here, left from some
// earlier run, must not run when the first run ends.
TEST_F(LoopInTmux, FirstRunRunsNoCommandAndTheMenuFollows) {
    testing::write_file(rig.board_file("KV.BAT"), testing::batch_bytes("sh probe.sh stale"));
    TmuxSession& tmux = start();
    ASSERT_TRUE(tmux.wait_for_text("Pick An Option To Change!")) << tmux.capture_text();
    tmux.send_keys({"1", "Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = PROGRAM DESCRIPTION HERE"))
        << tmux.capture_text();
    tmux.send_text("Probe one");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = PROGRAM COMMAND HERE")) << tmux.capture_text();
    tmux.send_text("sh probe.sh 1");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Pick An Option To Change!")) << tmux.capture_text();
    tmux.send_keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for_text("Korval is Now Ready!!")) << tmux.capture_text();

    ASSERT_TRUE(tmux.wait_for_text("Make A Selection")) << tmux.capture_text();
    EXPECT_EQ(ran(rig), "");
    press_at_nine("1");
    EXPECT_TRUE(wait_for_ran("1" + on_terminal)) << tmux.capture_text();
}

TEST_F(LoopInTmux, BatchFileThatCannotBeWrittenStopsTheLoopWithItsMessage) {
    testing::write_file(rig.board_file("KORVAL.INI"), probe_items);
    ASSERT_EQ(mkdir(rig.board_file("KV.BAT").c_str(), 0755), 0);
    TmuxSession& tmux = start();
    press_at_nine("1");
    EXPECT_EQ(tmux.wait_for_exit(), 1) << tmux.capture_text();
    EXPECT_TRUE(
        tmux.wait_for_text("korval-loop: korval could not write KV.BAT (exit code 1); stopping"))
        << tmux.capture_text();
    EXPECT_EQ(ran(rig), "");
}

// The terminal as korval found it: its modes, the cursor shown, the keypad
// in numeric mode, and the screen cleared but for `line` on the first row,
// in the terminal's default colours.
void expect_given_back(const TmuxSession& tmux, const std::string& line) {
    PaneScreen pane = tmux.capture();
    std::string expected = line + std::string(80 - line.size(), ' ') + "\n";
    for (int row = 1; row < 25; ++row) expected += std::string(80, ' ') + "\n";
    EXPECT_EQ(pane.text(), expected);
    for (int col = 0; col < 80; ++col) {
        EXPECT_EQ(pane.at(0, col).fg, -1) << col;
        EXPECT_EQ(pane.at(0, col).bg, -1) << col;
        EXPECT_FALSE(pane.at(0, col).bold) << col;
    }
    EXPECT_TRUE(tmux.cursor_visible());
    EXPECT_FALSE(tmux.keypad_application_mode());
    termios modes{};
    ASSERT_TRUE(tmux.pane_termios(modes));
    EXPECT_TRUE(modes.c_lflag & ICANON);
    EXPECT_TRUE(modes.c_lflag & ECHO);
    EXPECT_TRUE(modes.c_lflag & ISIG);
    EXPECT_TRUE(modes.c_iflag & ICRNL);
}

// Killed, korval gives nothing back; the loop does, before its line.
TEST_F(LoopInTmux, KilledKorvalLeavesTheTerminalCleanWithTheStopLineAlone) {
    testing::write_file(rig.board_file("KORVAL.INI"), probe_items);
    TmuxSession& tmux = start();
    ASSERT_TRUE(wait_for_fresh_menu()) << tmux.capture_text();
    pid_t korval = tmux.find_process("korval");
    ASSERT_NE(korval, 0) << tmux.capture_text();

    ASSERT_EQ(kill(korval, SIGKILL), 0);

    EXPECT_EQ(tmux.wait_for_exit(), 128 + SIGKILL) << tmux.capture_text();
    expect_given_back(tmux, "korval-loop: korval ended with exit code 137; stopping");
    EXPECT_NE(rig.logged().find("korval ended with exit code 137; stopping"), std::string::npos)
        << rig.logged();
}

// SIGTERM to the loop (a stop under systemd, where the loop is the line's
// session leader): korval gives the terminal back while the loop waits,
// then the loop clears the screen and ends by the signal.
TEST_F(LoopInTmux, TermToTheLoopGivesTheTerminalBack) {
    testing::write_file(rig.board_file("KORVAL.INI"), probe_items);
    TmuxSession& tmux = start();
    ASSERT_TRUE(wait_for_fresh_menu()) << tmux.capture_text();
    pid_t loop = tmux.find_process("korval-loop");
    ASSERT_NE(loop, 0) << tmux.capture_text();

    ASSERT_EQ(kill(loop, SIGTERM), 0);

    EXPECT_EQ(tmux.wait_for_exit(), 128 + SIGTERM) << tmux.capture_text();
    // The pane's own shell says how its command ended.
    expect_given_back(tmux, "Terminated");
    EXPECT_EQ(tmux.find_process("korval", milliseconds(0)), 0);
    EXPECT_EQ(ran(rig), "");
}

}  // namespace
}  // namespace korval::contrib
