// The boot road of the real binary, headless: keys come through a pipe,
// KV.BAT and the exit code are what the calling script sees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "boot_process.h"

namespace korval::e2e {
namespace {

const std::string three_items =
    "\r\n[KORVAL]\r\nBBS_NAME = The Board\r\nNUMBER_ITEMS = 3\r\n"
    "ITEM_1_DESC = Start the BBS\r\nITEM_1_COMM = CALL BBS.BAT\r\n"
    "ITEM_2_DESC = Local logon\r\nITEM_2_COMM = CALL LOCAL.BAT /L\r\n"
    "ITEM_3_DESC = Shell\r\nITEM_3_COMM = COMMAND.COM\r\n";

struct KeyCase {
    const char* name;
    std::string input;
    std::string command;
};

class BootKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(BootKeys, WriteTheChosenCommandAndExitZero) {
    Folder folder;
    write_file(folder.file("KORVAL.INI"), three_items);
    Outcome outcome = run_headless(folder.path(), GetParam().input);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(read_file(folder.file("KV.BAT")), batch_bytes(GetParam().command));
    EXPECT_EQ(read_file(folder.file("KORVAL.INI")), three_items);
}

INSTANTIATE_TEST_SUITE_P(
    Pipe, BootKeys,
    ::testing::Values(KeyCase{"digit", "3", "COMMAND.COM"},
                      KeyCase{"carriage_return_is_enter", "\r", "CALL BBS.BAT"},
                      KeyCase{"line_feed_is_enter", "\n", "CALL BBS.BAT"},
                      KeyCase{"letter_steps_then_digit", "x2", "CALL LOCAL.BAT /L"},
                      KeyCase{"zero_writes_no_command", "0", ""},
                      KeyCase{"slot_never_loaded", "9", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// No key at all: the full countdown, then item 1.
TEST(BootRoad, RunsTheCountOutOnItemOne) {
    Folder folder;
    write_file(folder.file("KORVAL.INI"), three_items);
    Outcome outcome = run_headless(folder.path(), "", {}, /*no_input=*/true);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(read_file(folder.file("KV.BAT")), batch_bytes("CALL BBS.BAT"));
    EXPECT_GE(outcome.seconds, 9.0);  // ten steps of 17 to 18 ticks each
}

TEST(BootRoad, BatchFileThatCannotBeOpenedExitsOne) {
    Folder folder;
    write_file(folder.file("KORVAL.INI"), three_items);
    ASSERT_EQ(mkdir(folder.file("KV.BAT").c_str(), 0755), 0);
    EXPECT_EQ(run_headless(folder.path(), "1").exit_code, 1);
}

// A link named KV.BAT is replaced by the batch file, never written through.
TEST(BootRoad, BatchFileLinkIsReplaced) {
    Folder folder;
    write_file(folder.file("KORVAL.INI"), three_items);
    ASSERT_EQ(symlink("/dev/full", folder.file("KV.BAT").c_str()), 0);
    EXPECT_EQ(run_headless(folder.path(), "1").exit_code, 0);
    EXPECT_EQ(read_file(folder.file("KV.BAT")), batch_bytes("CALL BBS.BAT"));
}

}  // namespace
}  // namespace korval::e2e
