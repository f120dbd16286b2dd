// The real binary under each terminal type it is run on (tmux, 80 x 25):
// the keypad's Enter and digits pick their items, keys the description may
// not list (Home in its three forms, a mouse report) type nothing into a
// field, and the line after a failed hand-off stands on a row of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>

#include "boot_process.h"
#include "support/tmux_session.h"

namespace korval::e2e {
namespace {

using std::chrono::milliseconds;

// Each test runs once per terminal name given at the end of the file: GetParam() becomes the
// session's terminal type, so four tests over six names make 24 runs.
class TerminalType : public ::testing::TestWithParam<const char*> {
   protected:
    void SetUp() override { write_file(folder.file("KORVAL.INI"), golden_three_items); }

    // The new session replaces the one before, so a reference returned by an earlier call dangles
    // after the next start(). The quotes keep a program path with spaces one shell word; args go
    // in unquoted.
    TmuxSession& start(const std::string& args = "") {
        TmuxOptions options;
        options.cwd = folder.path();
        options.term = GetParam();
        std::string command =
            std::string("'") + KORVAL_BINARY + "'" + (args.empty() ? "" : " " + args);
        session = std::make_unique<TmuxSession>(command, options);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function must
        // return a reference.
        EXPECT_TRUE(session->ok()) << session->error();
        return *session;
    }

    // Boots, waits for the menu and sends `key` (a tmux key name).
    std::optional<int> boot_with_key(const std::string& key) {
        TmuxSession& tmux = start();
        EXPECT_TRUE(tmux.wait_for_text("Make A Selection")) << tmux.capture_text();
        EXPECT_TRUE(tmux.keypad_application_mode());
        tmux.send_keys({key});
        // An empty optional equals no number, so comparing the result with an exit code fails on
        // it too.
        return tmux.wait_for_exit(milliseconds(3000));
    }

    // Members are destroyed in reverse order, so the session goes before the folder it runs in.
    Folder folder;
    std::unique_ptr<TmuxSession> session;
};

TEST_P(TerminalType, KeypadEnterPicksItemOne) {
    EXPECT_EQ(boot_with_key("KPEnter"), 0);
    EXPECT_EQ(read_file(folder.file("KV.BAT")), batch_bytes("CALL BBS.BAT"));
    EXPECT_FALSE(session->keypad_application_mode()) << "the keypad is given back numeric";
}

// In numeric mode the keypad's 2 is the digit.  In application mode it
// comes as ESC O r, which is also what rxvt's keypad sends for Down with
// NumLock off: a key without a character, which only takes a step.
TEST_P(TerminalType, KeypadDigitPicksItsItemOnlyAsADigit) {
    TmuxSession& tmux = start();
    ASSERT_TRUE(tmux.wait_for_text("Make A Selection")) << tmux.capture_text();
    bool application_mode = tmux.keypad_application_mode();
    tmux.send_keys({"KP2"});
    if (application_mode) {
        EXPECT_EQ(tmux.wait_for_exit(milliseconds(1500)), std::nullopt);
        EXPECT_FALSE(file_exists(folder.file("KV.BAT")));
        return;
    }
    EXPECT_EQ(tmux.wait_for_exit(milliseconds(3000)), 0);
    EXPECT_EQ(read_file(folder.file("KV.BAT")), batch_bytes("CALL LOCAL.BAT"));
}

TEST_P(TerminalType, SequencesOfKeysWithoutACharacterTypeNothingIntoAField) {
    const char* home_forms[] = {"1b 5b 31 7e", "1b 5b 48", "1b 4f 48"};
    const char* sgr_mouse_report = "1b 5b 3c 30 3b 31 30 3b 31 30 4d";
    TmuxSession& tmux = start("/C");
    ASSERT_TRUE(tmux.wait_for_text("Pick An Option To Change!")) << tmux.capture_text();
    tmux.send_keys({"1", "Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = Start the BBS")) << tmux.capture_text();
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = CALL BBS.BAT")) << tmux.capture_text();
    tmux.send_text("bbs");
    for (const char* home : home_forms) tmux.send_hex(home);
    tmux.send_hex(sgr_mouse_report);
    // rxvt's keypad Down with NumLock off, its Delete, and Shift+Delete.
    tmux.send_hex("1b 4f 72");
    tmux.send_hex("1b 4f 6e");
    tmux.send_hex("1b 5b 33 24");
    tmux.send_text(".sh");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Pick An Option To Change!")) << tmux.capture_text();
    tmux.send_keys({"Escape"});
    ASSERT_EQ(tmux.wait_for_exit(), 0);
    EXPECT_NE(read_file(folder.file("KORVAL.INI")).find("ITEM_1_COMM = bbs.sh\r\n"),
              std::string::npos)
        << read_file(folder.file("KORVAL.INI"));

    EXPECT_EQ(boot_with_key("Enter"), 0);
    EXPECT_EQ(read_file(folder.file("KV.BAT")), batch_bytes("bbs.sh"));
}

TEST_P(TerminalType, FailureLineStandsOnAClearedRowBelowTheMenu) {
    // A folder under the batch file's name makes the write fail even for root, whom file
    // permissions would not stop.
    ASSERT_EQ(mkdir(folder.file("KV.BAT").c_str(), 0755), 0);
    EXPECT_EQ(boot_with_key("2"), 1);
    std::istringstream rows(session->capture_text());
    std::vector<std::string> shown;
    for (std::string row; std::getline(rows, row);) shown.push_back(row);
    const std::string said = "korval: KV.BAT: cannot be written (Is a directory)";
    std::size_t at = 0;
    while (at < shown.size() && shown[at].find(said) == std::string::npos) ++at;
    ASSERT_LT(at, shown.size()) << session->capture_text();
    // Only trailing blanks are trimmed, so the message must start in the first column with no menu
    // text left after it.
    EXPECT_EQ(shown[at].substr(0, shown[at].find_last_not_of(' ') + 1), said)
        << session->capture_text();
    // Row 0 would make at - 1 wrap round to a huge index.
    ASSERT_GT(at, 0u);
    EXPECT_NE(shown[at - 1].find("Version 1.0"), std::string::npos)
        << "the menu's last row stays above the line:\n"
        << session->capture_text();
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalType,
                         ::testing::Values("tmux-256color", "screen", "screen-256color",
                                           "xterm-256color", "linux", "vt220"),
                         [](const auto& info) {
                             // Test names allow no hyphen: "xterm-256color" becomes
                             // "xterm_256color".
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace korval::e2e
