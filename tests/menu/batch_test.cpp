// The hand-off: KV.BAT byte for byte, and the failures that end with code 1.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "menu/korval.h"
#include "menu/menu.h"
#include "menu_test_support.h"

namespace korval::testing {
namespace {

struct BatchCase {
    const char* name;
    std::string command;  // of slot 1
    std::string earlier;  // KV.BAT before the run ("": none)
    std::int16_t eventnum;
    std::string expected;
};

class BatchFile : public MenuTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchFile, HoldsTheHeaderAndTheCommandOnly) {
    const BatchCase& c = GetParam();
    std::strcpy(item[1].command, c.command.c_str());
    if (!c.earlier.empty()) write_file("KV.BAT", c.earlier);
    EXPECT_EQ(hand_off(c.eventnum), -1);
    EXPECT_EQ(read_file("KV.BAT"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BatchFile,
    ::testing::Values(BatchCase{"command", "CALL BBS.BAT /N1", "", 1,
                                "@ECHO OFF\r\nREM *** Batch File Created By Korval Version 1.0!\r\n"
                                "CALL BBS.BAT /N1"},
                      BatchCase{
                          "slot_0_is_empty", "unused", "", 0,
                          "@ECHO OFF\r\nREM *** Batch File Created By Korval Version 1.0!\r\n"},
                      BatchCase{"longer_earlier_file_is_replaced", "x", std::string(500, 'o'), 1,
                                batch_bytes("x")},
                      BatchCase{"bytes_kept_as_they_are", "echo \"50%\" \t\xb0 end ", "", 1,
                                batch_bytes("echo \"50%\" \t\xb0 end ")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BatchText, IsSixtyTwoBytesPlusTheCommand) {
    EXPECT_EQ(batch_bytes("").size(), 62u);
}

using BatchFailure = MenuTest;

TEST_F(BatchFailure, DirectoryInTheWayEndsWithCodeOne) {
    std::strcpy(item[1].command, "bbs");
    ASSERT_EQ(mkdir("KV.BAT", 0755), 0);
    EXPECT_EQ(hand_off(1), 1);
}

// A write that stops part-way (here at the file size limit) must not leave
// the first bytes of a command, nor an older command, for the calling
// script to run.
TEST_F(BatchFailure, WriteFailingPartWayLeavesNoBatchFile) {
    std::strcpy(item[1].command, std::string(50, 'c').c_str());
    write_file("KV.BAT", batch_bytes("FORMAT C:"));
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit limit = previous;
    limit.rlim_cur = 80;
    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    int code = hand_off(1);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(file_exists("KV.BAT"));
    EXPECT_EQ(folder.listing(), "");
}

}  // namespace
}  // namespace korval::testing
