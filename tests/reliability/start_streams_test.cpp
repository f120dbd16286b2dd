// The real binary started as a careless or hostile caller may start it:
// standard input, output or error closed, or a file-size limit of 0.  A
// closed input reads as the end of input, a closed output or error loses
// what would have been written there but nothing else, and a write past the
// limit is an ordinary write failure with its exit code and line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "road.h"
#include "support/headless_process.h"

namespace korval::reliability {
namespace {

const std::string batch_for_item_1 =
    "@ECHO OFF\r\nREM *** Batch File Created By Korval Version 1.0!\r\nbbs.sh";

struct Ended {
    bool ended = false;  // within the wait's time-out (else killed)
    int status = 0;      // waitpid's
    std::string said;    // on standard error (keep_errors only)
    double seconds = 0;
};

// Runs korval in `folder` as `options` say and waits for its end, at most
// 30 seconds (a run still going then is killed).
Ended run(const std::string& folder, testing::HeadlessOptions options) {
    options.binary = KORVAL_BINARY;
    options.folder = folder;
    auto start = std::chrono::steady_clock::now();
    testing::HeadlessProcess korval(options);
    Ended ended;
    ended.said = korval.errors();
    std::optional<int> status = korval.wait_for(std::chrono::seconds(30));
    ended.ended = status.has_value();
    ended.status = status.value_or(0);
    ended.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ended;
}

// The exit code, or -1 (and a failure) when the run hung or ended by a
// signal.
int exit_code(const Ended& ended) {
    EXPECT_TRUE(ended.ended) << "still running after 30 seconds";
    if (!ended.ended) return -1;
    EXPECT_FALSE(WIFSIGNALED(ended.status)) << "killed by signal " << WTERMSIG(ended.status);
    return testing::exit_code(ended.status);
}

testing::HeadlessOptions closing(std::vector<int> fds, std::vector<std::string> args = {}) {
    testing::HeadlessOptions options;
    options.closed = std::move(fds);
    options.args = std::move(args);
    return options;
}

// /C with standard input closed ends as ESC at once does: the same file
// saved, exit 0, at once.  (The signals' pipe once took fd 0, and the
// editor read it for ever.)
TEST(closed_stdin, ends_the_editor_as_esc_does) {
    ScratchFolder folder;
    write_file("KORVAL.INI", three_item_board);
    testing::HeadlessOptions esc;
    esc.args = {"/C"};
    esc.input = "\x1b";
    ASSERT_EQ(exit_code(run(folder.path(), esc)), 0);
    const std::string after_esc = read_file("KORVAL.INI");

    write_file("KORVAL.INI", three_item_board);
    Ended ended = run(folder.path(), closing({0}, {"/C"}));
    EXPECT_EQ(exit_code(ended), 0);
    EXPECT_LT(ended.seconds, 5.0);
    EXPECT_EQ(read_file("KORVAL.INI"), after_esc);
    EXPECT_EQ(folder.listing(), "KORVAL.INI");
}

// A boot with standard input closed counts down and picks item 1.
TEST(closed_stdin, lets_the_boot_count_down_to_item_1) {
    ScratchFolder folder;
    write_file("KORVAL.INI", three_item_board);
    Ended ended = run(folder.path(), closing({0}));
    EXPECT_EQ(exit_code(ended), 0);
    EXPECT_GE(ended.seconds, 9.0);  // ten steps of 17 to 18 ticks
    EXPECT_EQ(read_file("KV.BAT"), batch_for_item_1);
    EXPECT_EQ(read_file("KORVAL.INI"), three_item_board);
}

// Output or error closed: the exit code is the run's own, a failure line
// goes to standard error while it is open and is lost when it is closed,
// and no file of the folder takes the place of the closed stream.
struct ClosedCase {
    const char* name;
    std::vector<int> closed;
    bool batch_file_blocked;  // KV.BAT is a folder: the hand-off fails
    int code;
    const char* said;  // on standard error; "" when it is closed
};

const ClosedCase closed_cases[] = {
    {"stdout_boot", {1}, false, 0, ""},
    {"stdout_failed_hand_off",
     {1},
     true,
     1,
     "korval: KV.BAT: cannot be written (Is a directory)\n"},
    {"stderr_boot", {2}, false, 0, ""},
    {"stderr_failed_hand_off", {2}, true, 1, ""},
    {"stdout_and_stderr_failed_hand_off", {1, 2}, true, 1, ""},
    {"all_three_failed_hand_off", {0, 1, 2}, true, 1, ""},
};

TEST(closed_streams, keep_the_exit_code_and_write_no_file_in_their_place) {
    for (const ClosedCase& c : closed_cases) {
        ScratchFolder folder;
        write_file("KORVAL.INI", three_item_board);
        if (c.batch_file_blocked) {
            ASSERT_EQ(::mkdir("KV.BAT", 0755), 0);
        }
        bool stdin_closed = c.closed[0] == 0;
        testing::HeadlessOptions options = closing(c.closed);
        options.input = stdin_closed ? "" : "1";
        bool stderr_closed = false;
        for (int fd : c.closed) stderr_closed = stderr_closed || fd == 2;
        options.keep_errors = !stderr_closed;
        Ended ended = run(folder.path(), options);
        EXPECT_EQ(exit_code(ended), c.code) << c.name;
        EXPECT_EQ(ended.said, c.said) << c.name;
        EXPECT_EQ(folder.listing(), "KORVAL.INI KV.BAT") << c.name;
        EXPECT_EQ(read_file("KORVAL.INI"), three_item_board) << c.name;
        if (!c.batch_file_blocked) {
            EXPECT_EQ(read_file("KV.BAT"), batch_for_item_1) << c.name;
        }
    }
}

// RLIMIT_FSIZE of 0, SIGXFSZ at its default: every write to a file fails
// with EFBIG, and korval ends as for any failed write, never by the signal.
TEST(file_size_limit, a_boot_that_must_write_kv_bat_exits_1_with_its_line) {
    ScratchFolder folder;
    write_file("KORVAL.INI", three_item_board);
    testing::HeadlessOptions options;
    options.input = "1";
    options.file_size_limit = 0;
    options.keep_errors = true;
    Ended ended = run(folder.path(), options);
    EXPECT_EQ(exit_code(ended), 1);
    EXPECT_EQ(ended.said, "korval: KV.BAT: cannot be written (File too large)\n");
    EXPECT_EQ(folder.listing(), "KORVAL.INI");
    EXPECT_EQ(read_file("KORVAL.INI"), three_item_board);
}

TEST(file_size_limit, an_editor_save_exits_2_with_its_line) {
    ScratchFolder folder;
    write_file("KORVAL.INI", three_item_board);
    testing::HeadlessOptions options;
    options.args = {"/C"};
    options.input = "2\rMail\rmail.sh\r\x1b";
    options.file_size_limit = 0;
    options.keep_errors = true;
    Ended ended = run(folder.path(), options);
    EXPECT_EQ(exit_code(ended), 2);
    EXPECT_EQ(ended.said, "korval: KORVAL.INI: cannot be saved (File too large)\n");
    EXPECT_EQ(folder.listing(), "KORVAL.INI");
    EXPECT_EQ(read_file("KORVAL.INI"), three_item_board);
}

}  // namespace
}  // namespace korval::reliability
