// The file calls each road makes on KORVAL.INI, counted through the store's
// call table: one load for each run of calls (start-up, the editor's load,
// its save at ESC), and a save only where a run changed the file's bytes.
// A save is one new file, one link, one rename and two syncs (the new file
// and the folder).  The real binary, as a user who may read KORVAL.INI but
// not write it, leaves a file the editor did not change alone and ends with
// 0.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "child.h"
#include "faulty_file_ops.h"
#include "road.h"
#include "support/as_user.h"

namespace korval::reliability {
namespace {

struct Calls {
    int opens, renames, syncs, links;

    bool operator==(const Calls& other) const {
        return opens == other.opens && renames == other.renames && syncs == other.syncs &&
               links == other.links;
    }
    Calls operator*(int n) const { return {opens * n, renames * n, syncs * n, links * n}; }
    Calls operator+(const Calls& other) const {
        return {opens + other.opens, renames + other.renames, syncs + other.syncs,
                links + other.links};
    }
};

void PrintTo(const Calls& calls, std::ostream* out) {
    *out << calls.opens << " opens, " << calls.renames << " renames, " << calls.syncs << " syncs, "
         << calls.links << " links";
}

// A load opens the folder, looks at the file in it (O_PATH) and opens it
// once; one that finds no file creates it.  A save opens the folder, looks
// at the file and opens it to write, opens the folder again to read (for
// the temporaries a kill left, and to sync the rename) and makes the new
// file (unnamed).
constexpr Calls one_load = {3, 0, 0, 0};
constexpr Calls creating_load = {3, 0, 0, 0};
constexpr Calls one_save = {5, 1, 2, 1};

std::string twelve_items() {
    std::string text = "\r\n[KORVAL]\r\nBBS_NAME = The Board\r\nNUMBER_ITEMS = 12\r\n";
    for (int n = 1; n <= 12; ++n) {
        std::string number = std::to_string(n);
        text += "ITEM_" + number + "_DESC = Item " + number + "\r\n";
        text += "ITEM_" + number + "_COMM = item" + number + ".sh\r\n";
    }
    return text;
}

struct RoadCase {
    const char* name;
    bool fresh;  // no KORVAL.INI before the run; else twelve_items()
    std::vector<std::string> args;
    const char* keys;
    Calls calls;
};

void PrintTo(const RoadCase& c, std::ostream* out) {
    *out << c.name;
}

const RoadCase road_cases[] = {
    {"slash_c_esc_at_once", false, {"/C"}, "\x1b", one_load * 3},
    {"slash_c_one_item_changed", false, {"/C"}, "2\rMail\rmail.sh\r\x1b", one_load * 3 + one_save},
    // Start-up's defaults, the editor's placeholders for items 2 to 12, the
    // item typed: three saves.
    {"first_run",
     true,
     {},
     "1\rMy Board\rbbs.sh\r\x1b",
     creating_load + one_load * 2 + one_save * 3},
    {"first_run_esc_at_once", true, {}, "\x1b", creating_load + one_load * 2 + one_save * 2},
};

class RoadFileCalls : public ::testing::TestWithParam<RoadCase> {};

TEST_P(RoadFileCalls, OneLoadPerRunOfCallsAndASavePerChange) {
    const RoadCase& c = GetParam();
    ScratchFolder folder;
    if (!c.fresh) write_file("KORVAL.INI", twelve_items());
    FaultyFileOps counted(Fault{});
    EXPECT_EQ(run_road(c.args, c.keys), 0);
    Calls calls{counted.calls_of("openat") + counted.calls_of("openat2"),
                counted.calls_of("renameat"), counted.calls_of("fsync"),
                counted.calls_of("linkat")};
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(folder.listing(), "KORVAL.INI");
}

INSTANTIATE_TEST_SUITE_P(Roads, RoadFileCalls, ::testing::ValuesIn(road_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The boot reads every key of a complete file in one load and writes it
// back never; its only save is KV.BAT's.
TEST(BootFileCalls, CompleteFileIsLoadedOnceAndNeverSaved) {
    ScratchFolder folder;
    write_file("KORVAL.INI", twelve_items());
    FaultyFileOps counted(Fault{});
    EXPECT_EQ(run_road({}, "1"), 0);
    const std::vector<std::string>& opened = counted.opened();
    // Looked at, then opened to be read: once.
    EXPECT_EQ(std::count(opened.begin(), opened.end(), "KORVAL.INI"), 2);
    EXPECT_EQ(counted.renamed_to(), std::vector<std::string>{"KV.BAT"});
    EXPECT_EQ(read_file("KORVAL.INI"), twelve_items());
}

struct FileStamp {
    ino_t inode;
    timespec written;
};

FileStamp stamp(const char* path) {
    struct stat info = {};
    ::stat(path, &info);
    return {info.st_ino, info.st_mtim};
}

// A user who may read KORVAL.INI but not write it: /C and ESC with nothing
// changed ends with 0 and leaves the file as it was (inode and times
// kept); a change is refused with exit 2 and its line.
TEST(ReadOnlyUser, EditorWithoutChangesWritesNothingAndEndsWithZero) {
    if (!testing::running_as_root()) GTEST_SKIP() << "another user needs root";
    ScratchFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    write_file("KORVAL.INI", twelve_items());
    ASSERT_EQ(::chmod("KORVAL.INI", 0644), 0);
    FileStamp before = stamp("KORVAL.INI");
    std::string said = testing::in_child_as(testing::nobody, [&] {
        return std::to_string(run_child({folder.path(), {"/C"}, "\x1b"})) + " " +
               std::to_string(run_child({folder.path(), {"/C"}, "2\rMail\rmail.sh\r\x1b"}));
    });
    EXPECT_EQ(said, "0 2");
    FileStamp after = stamp("KORVAL.INI");
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.written.tv_sec, before.written.tv_sec);
    EXPECT_EQ(after.written.tv_nsec, before.written.tv_nsec);
    EXPECT_EQ(read_file("KORVAL.INI"), twelve_items());
    EXPECT_EQ(folder.listing(), "KORVAL.INI");
}

}  // namespace
}  // namespace korval::reliability
