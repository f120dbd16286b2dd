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
#include "support/as_user.h"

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

// --- What stood in KV.BAT's place, and who runs -------------------------------------------------

// What KV.BAT is before the run.
enum class standing { nothing, older_file, link_to_a_file, link_to_a_device, fifo };

struct PlaceCase {
    const char* name;
    uid_t caller;
    mode_t folder_mode;  // the folder belongs to root
    mode_t umask;
    standing before;
    mode_t before_mode;  // of the older file, which belongs to before_owner
    uid_t before_owner;
    int code;  // -1: do_event returned
    // After: KV.BAT's bytes ("": no KV.BAT), mode and owner; whether it is
    // the same file as before, written in place.
    bool batch_written;
    mode_t mode;
    uid_t owner;
    bool in_place;
};

void PrintTo(const PlaceCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string older_batch = batch_bytes("FORMAT C: /Q /AUTOTEST /AND /A /LONGER /COMMAND");
const std::string precious = "a file KV.BAT points to\n";

constexpr uid_t root = 0;

const PlaceCase place_cases[] = {
    // A new file, renamed into place: a link, fifo or device is replaced,
    // never written through, and the mode is 0666 less the umask.
    {"nothing_there", root, 0755, 022, standing::nothing, 0, 0, -1, true, 0644, root, false},
    {"umask_077", root, 0755, 077, standing::nothing, 0, 0, -1, true, 0600, root, false},
    {"older_file_of_another_owner", root, 0755, 022, standing::older_file, 0600, other_user, -1,
     true, 0644, root, false},
    {"link_to_a_file_elsewhere", root, 0755, 022, standing::link_to_a_file, 0, 0, -1, true, 0644,
     root, false},
    {"link_to_a_full_device", root, 0755, 022, standing::link_to_a_device, 0, 0, -1, true, 0644,
     root, false},
    {"fifo_without_a_reader", root, 0755, 022, standing::fifo, 0, 0, -1, true, 0644, root, false},
    {"callers_file_in_a_shared_folder", nobody, 0777, 022, standing::older_file, 0644, nobody, -1,
     true, 0644, nobody, false},
    // A file the caller may not write: code 1 and no KV.BAT left to run.
    {"read_only_file", nobody, 0777, 022, standing::older_file, 0444, nobody, 1, false, 0, 0,
     false},
    {"other_users_file", nobody, 0777, 022, standing::older_file, 0644, other_user, 1, false, 0, 0,
     false},
    // A folder that takes no new file: only a regular file is written, in
    // place; a link there is not followed.
    {"no_new_file_older_file", nobody, 0755, 022, standing::older_file, 0666, nobody, -1, true,
     0666, nobody, true},
    {"no_new_file_nothing_there", nobody, 0755, 022, standing::nothing, 0, 0, 1, false, 0, 0,
     false},
};

class BatchPlace : public MenuTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(BatchPlace, TakesTheBatchFileOrEndsWithOne) {
    if (!running_as_root()) GTEST_SKIP() << "owners and other users need root";
    const PlaceCase& c = GetParam();
    std::strcpy(item[1].command, "CALL BBS.BAT");
    write_file("victim", precious);
    switch (c.before) {
        case standing::nothing:
            break;
        case standing::older_file:
            write_file("KV.BAT", older_batch);
            ASSERT_EQ(chown("KV.BAT", c.before_owner, c.before_owner), 0);
            ASSERT_EQ(chmod("KV.BAT", c.before_mode), 0);
            break;
        case standing::link_to_a_file:
            ASSERT_EQ(symlink("victim", "KV.BAT"), 0);
            break;
        case standing::link_to_a_device:
            ASSERT_EQ(symlink("/dev/full", "KV.BAT"), 0);
            break;
        case standing::fifo:
            ASSERT_EQ(mkfifo("KV.BAT", 0644), 0);
            break;
    }
    ASSERT_EQ(chmod(".", c.folder_mode), 0);
    struct stat before {};
    lstat("KV.BAT", &before);

    std::string said = in_child_as(c.caller, [&] {
        ::umask(c.umask);
        return std::to_string(hand_off(1));
    });

    EXPECT_EQ(said, std::to_string(c.code));
    EXPECT_EQ(read_file("victim"), precious);
    struct stat after {};
    if (!c.batch_written) {
        EXPECT_FALSE(file_exists("KV.BAT"));
        EXPECT_EQ(folder.listing(), "victim");
        return;
    }
    ASSERT_EQ(lstat("KV.BAT", &after), 0);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(read_file("KV.BAT"), batch_bytes("CALL BBS.BAT"));
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_ino == before.st_ino, c.in_place);
    EXPECT_EQ(folder.listing(), "KV.BAT victim");
}

INSTANTIATE_TEST_SUITE_P(Places, BatchPlace, ::testing::ValuesIn(place_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the folder takes no new file, a link named KV.BAT is not written
// through: the run ends with 1 and the link's target is untouched.
TEST_F(BatchFailure, LinkInAFolderThatTakesNoNewFileIsNotFollowed) {
    if (!running_as_root()) GTEST_SKIP() << "another user needs root";
    std::strcpy(item[1].command, "bbs");
    write_file("victim", precious);
    ASSERT_EQ(chown("victim", nobody, nobody), 0);
    ASSERT_EQ(symlink("victim", "KV.BAT"), 0);
    ASSERT_EQ(chmod(".", 0755), 0);
    EXPECT_EQ(in_child_as(nobody, [&] { return std::to_string(hand_off(1)); }), "1");
    EXPECT_EQ(read_file("victim"), precious);
}

}  // namespace
}  // namespace korval::testing
