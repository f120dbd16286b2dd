// The real binary on its roads in a real terminal (tmux), where what it
// does besides the files is seen: an unusable KORVAL.INI ends every road at
// once with code 2 and one line, the keys of a terminal that cannot be
// drawn on act as typed, Alt+key is no ESC, and the terminal's size from
// LINES and COLUMNS is not believed blindly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "faulty_file_ops.h"
#include "road.h"
#include "support/tmux_session.h"
#include "terminal_run.h"

namespace korval::reliability {
namespace {

using std::chrono::milliseconds;

const std::string two_items =
    "\r\n[KORVAL]\r\nBBS_NAME = The Board\r\nNUMBER_ITEMS = 2\r\n"
    "ITEM_1_DESC = Start The BBS\r\nITEM_1_COMM = bbs.sh\r\n"
    "ITEM_2_DESC = Mail Tosser\r\nITEM_2_COMM = toss.sh\r\n";

constexpr long nobody = 65534;

// The pane's text with trailing blanks and empty rows dropped.
std::string shown_lines(const TmuxSession& tmux) {
    std::string text = tmux.capture_text(), shown, line;
    for (char ch : text) {
        if (ch != '\n') {
            line += ch;
            continue;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) shown += line + "\n";
        line.clear();
    }
    return shown;
}

// What KORVAL.INI is: its bytes, or its kind.
std::string ini_state() {
    struct stat info;
    if (lstat("KORVAL.INI", &info) != 0) return "absent";
    if (S_ISLNK(info.st_mode)) return "a link";
    if (S_ISDIR(info.st_mode)) return "a folder";
    if (S_ISFIFO(info.st_mode)) return "a fifo";
    return "mode " + std::to_string(info.st_mode & 07777) + ": " + read_file("KORVAL.INI");
}

struct UnusableCase {
    const char* name;
    void (*make)();
    const char* said;  // the whole line on stderr
    bool as_nobody;
};

const UnusableCase unusable_cases[] = {
    {"folder", [] { mkdir("KORVAL.INI", 0755); },
     "korval: KORVAL.INI: is not a regular file (Is a directory)", false},
    {"fifo", [] { mkfifo("KORVAL.INI", 0644); },
     "korval: KORVAL.INI: is not a regular file (Invalid argument)", false},
    {"no_read_permission",
     [] {
         write_file("KORVAL.INI", two_items);
         chmod("KORVAL.INI", 0);
     },
     "korval: KORVAL.INI: cannot be read (Permission denied)", true},
    {"60000_bytes", [] { write_file("KORVAL.INI", two_items + std::string(60000, ';')); },
     "korval: KORVAL.INI: is too large (File too large)", false},
    {"symlink_loop", [] { symlink("KORVAL.INI", "KORVAL.INI"); },
     "korval: KORVAL.INI: is a symlink loop (Too many levels of symbolic links)", false},
    {"utf16", [] { write_file("KORVAL.INI", std::string("\xFF\xFE[\0K\0]\0\r\0\n\0", 12)); },
     "korval: KORVAL.INI: is UTF-16: save it as UTF-8 or plain text", false},
    {"nul_byte", [] { write_file("KORVAL.INI", two_items + std::string(1, '\0')); },
     "korval: KORVAL.INI: holds a NUL byte: save it as UTF-8 or plain text", false},
    // No file, and the folder lets nobody create one: a first run that
    // cannot begin.
    {"cannot_be_created", [] {}, "korval: KORVAL.INI: cannot be created (Permission denied)", true},
};

class UnusableIni : public ::testing::TestWithParam<UnusableCase> {};

// On the boot road and on /C: code 2 at once (a fifo does not block), the
// one line and nothing else on the terminal, the terminal given back, and
// nothing written.
TEST_P(UnusableIni, EndsTheRoadAtOnceWithCodeTwoAndOneLine) {
    const UnusableCase& c = GetParam();
    if (c.as_nobody && geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    for (const char* args : {"", " /C"}) {
        std::string road = *args ? "/C" : "boot";
        ScratchFolder folder;
        c.make();
        // Readable for the user the run drops to, never writable.
        chmod(folder.path().c_str(), 0755);
        std::string before = ini_state();
        TerminalRunOptions options;
        options.args = args;
        options.as_user = c.as_nobody ? nobody : -1;
        std::unique_ptr<TmuxSession> tmux = start_korval(folder, options);
        ASSERT_TRUE(tmux->ok()) << tmux->error();
        EXPECT_EQ(tmux->wait_for_exit(milliseconds(5000)), 2) << road << ":\n"
                                                              << tmux->capture_text();
        EXPECT_EQ(ending(folder), "exit 2") << road;
        EXPECT_EQ(shown_lines(*tmux), std::string(c.said) + "\n") << road;
        std::string why;
        EXPECT_TRUE(terminal_given_back(folder, *tmux, why)) << road << ": " << why;
        chmod(folder.path().c_str(), 0700);
        EXPECT_EQ(ini_state(), before) << road;
        EXPECT_EQ(read_file("KV.BAT"), absent_file) << road;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableIni, ::testing::ValuesIn(unusable_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// KORVAL.INI and its folder belong to root and the run is another user's:
// nothing can be written back.  The editor's save fails, so /C and the
// first run end with 2 and their line, the first run without its ready
// notice (three seconds) and on a cleared screen; the boot road only misses
// the key it would add and goes on to its hand-off.
struct UnwritableCase {
    const char* name;
    const char* args;
    const char* waits_for;  // on the screen when the keys are typed
    const char* keys;       // typed, then ESC
    int code;
    const char* said;  // the pane's only line at the end ("" for none)
};

const std::string unconfigured =
    "\r\n[KORVAL]\r\nBBS_NAME = The Board\r\nNUMBER_ITEMS = 1\r\n"
    "ITEM_1_DESC = PROGRAM DESCRIPTION HERE\r\nITEM_1_COMM = PROGRAM COMMAND HERE\r\n";
const std::string item_2_without_command =
    "\r\n[KORVAL]\r\nBBS_NAME = The Board\r\nNUMBER_ITEMS = 2\r\n"
    "ITEM_1_DESC = Start The BBS\r\nITEM_1_COMM = bbs.sh\r\nITEM_2_DESC = Mail Tosser\r\n";

TEST(unwritable_ini, failed_save_ends_with_two_and_no_ready_notice) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    const UnwritableCase cases[] = {
        {"/C", " /C", "Pick An Option To Change!", "2\rMail\rmail.sh\r", 2,
         "korval: KORVAL.INI: cannot be written (Permission denied)\n"},
        {"first run", "", "Pick An Option To Change!", "1\rMy Board\rbbs.sh\r", 2,
         "korval: KORVAL.INI: cannot be written (Permission denied)\n"},
        {"boot", "", "Make A Selection", "2", 0, ""},
    };
    for (const UnwritableCase& c : cases) {
        ScratchFolder folder;
        std::string ini = *c.args || c.code == 0 ? item_2_without_command : unconfigured;
        write_file("KORVAL.INI", ini);
        // The hand-off may fill a KV.BAT that is there for it.
        write_file("KV.BAT", "");
        chmod("KV.BAT", 0666);
        chmod(folder.path().c_str(), 0755);
        TerminalRunOptions options;
        options.args = c.args;
        options.as_user = nobody;
        std::unique_ptr<TmuxSession> tmux = start_korval(folder, options);
        ASSERT_TRUE(tmux->ok()) << tmux->error();
        ASSERT_TRUE(tmux->wait_for_text(c.waits_for)) << c.name << "\n" << tmux->capture_text();
        for (char key : std::string(c.keys)) {
            if (key == '\r')
                tmux->send_keys({"Enter"});
            else
                tmux->send_text(std::string(1, key));
        }
        if (c.code != 0) tmux->send_keys({"Escape"});
        EXPECT_EQ(tmux->wait_for_exit(milliseconds(2500)), c.code)
            << c.name << ": a ready notice would hold the run three seconds\n"
            << tmux->capture_text();
        EXPECT_EQ(shown_lines(*tmux), c.said) << c.name;
        std::string why;
        EXPECT_TRUE(terminal_given_back(folder, *tmux, why)) << c.name << ": " << why;
        chmod(folder.path().c_str(), 0700);
        EXPECT_EQ(read_file("KORVAL.INI"), ini) << c.name;
        // Item 2's command is the default the read left in memory.
        std::string batch = c.code == 0 ? "@ECHO OFF\r\nREM *** Batch File Created By Korval "
                                          "Version 1.0!\r\nPROGRAM COMMAND HERE"
                                        : "";
        EXPECT_EQ(read_file("KV.BAT"), batch) << c.name;
    }
}

// TERM unset: one line says nothing is drawn, and a digit picks its item
// as it is typed, without Enter.
TEST(undrawable_terminal, digit_acts_without_enter) {
    ScratchFolder folder;
    write_file("KORVAL.INI", two_items);
    TerminalRunOptions options;
    options.tmux.term = "";
    std::unique_ptr<TmuxSession> tmux = start_korval(folder, options);
    ASSERT_TRUE(tmux->ok()) << tmux->error();
    const std::string said =
        "korval: cannot draw on this terminal (TERM is not set); keys act as typed";
    ASSERT_TRUE(tmux->wait_for_text(said)) << tmux->capture_text();
    // A key typed before the countdown's first wait is dropped as
    // typed-ahead; typed again until the run takes one.
    std::optional<int> status;
    for (int tries = 0; tries < 10 && !status; ++tries) {
        tmux->send_text("2");
        status = tmux->wait_for_exit(milliseconds(1000));
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("KV.BAT"),
              "@ECHO OFF\r\nREM *** Batch File Created By Korval Version 1.0!\r\ntoss.sh");
    EXPECT_EQ(shown_lines(*tmux), said + "\n") << "nothing else shown or echoed";
    std::string why;
    EXPECT_TRUE(terminal_given_back(folder, *tmux, why)) << why;
}

// Alt+a reaches the terminal as ESC and "a" at once: one key without a
// character, which the line input ignores; the typing goes on.
TEST(alt_key, in_the_dialog_keeps_the_typing) {
    ScratchFolder folder;
    write_file("KORVAL.INI", two_items);
    TerminalRunOptions options;
    options.args = " /C";
    std::unique_ptr<TmuxSession> tmux = start_korval(folder, options);
    ASSERT_TRUE(tmux->ok()) << tmux->error();
    ASSERT_TRUE(tmux->wait_for_text("Pick An Option To Change!")) << tmux->capture_text();
    tmux->send_text("2");
    tmux->send_keys({"Enter"});
    ASSERT_TRUE(tmux->wait_for_text("Enter Program Description #2")) << tmux->capture_text();
    tmux->send_text("Mail");
    tmux->send_hex("1b 61");
    tmux->send_text(" Tosser 2");
    ASSERT_TRUE(tmux->wait_for_text("Mail Tosser 2")) << tmux->capture_text();
    tmux->send_keys({"Enter"});
    tmux->send_text("toss2.sh");
    tmux->send_keys({"Enter"});
    ASSERT_TRUE(tmux->wait_for_text("Pick An Option To Change!")) << tmux->capture_text();
    tmux->send_keys({"Escape"});
    EXPECT_EQ(tmux->wait_for_exit(), 0);
    std::map<std::string, std::string> keys = keys_of(read_file("KORVAL.INI"));
    EXPECT_EQ(keys["ITEM_2_DESC"], "Mail Tosser 2");
    EXPECT_EQ(keys["ITEM_2_COMM"], "toss2.sh");
}

// LINES and COLUMNS at 30000 in an 80 x 25 terminal: the terminal's own
// size counts, the menu shows where it belongs, and the run stays small
// (sized by the variables it took gigabytes; the bench measures the
// release build against its target).
TEST(terminal_size, huge_lines_and_columns_are_not_believed) {
    ScratchFolder folder;
    write_file("KORVAL.INI", two_items);
    TerminalRunOptions options;
    options.tmux.env = {{"LINES", "30000"}, {"COLUMNS", "30000"}};
    std::unique_ptr<TmuxSession> tmux = start_korval(folder, options);
    ASSERT_TRUE(tmux->ok()) << tmux->error();
    ASSERT_TRUE(tmux->wait_for_text("Make A Selection - Timeout Defaults to #1"))
        << tmux->capture_text();
    PaneScreen pane = tmux->capture();
    EXPECT_EQ(pane.text(0, 0, 0, 79).find("The Board"), 36u) << pane.text(0, 0, 0, 79);
    tmux->send_text("1");
    EXPECT_EQ(tmux->wait_for_exit(), 0);
    long rss = peak_rss_kb(folder);
    std::printf("peak resident memory with LINES=COLUMNS=30000: %ld kB\n", rss);
    EXPECT_GT(rss, 0);
    EXPECT_LT(rss, 200 * 1024);
}

}  // namespace
}  // namespace korval::reliability
