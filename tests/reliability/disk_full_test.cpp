// The real binary on a disk that fills up: every write past a size limit
// (RLIMIT_FSIZE) fails with EFBIG, part-way through a file as on a full
// disk.  A KV.BAT that cannot be written whole is removed and the run ends
// with code 1; KORVAL.INI is always a file of whole lines that loads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "child.h"
#include "faulty_file_ops.h"
#include "road.h"

namespace korval::reliability {
namespace {

const std::string three_items =
    "\r\n[KORVAL]\r\nBBS_NAME = The Board\r\nNUMBER_ITEMS = 3\r\n"
    "ITEM_1_DESC = Start The BBS\r\nITEM_1_COMM = CALL BBS.BAT\r\n"
    "ITEM_2_DESC = Mail Tosser\r\nITEM_2_COMM = toss.sh\r\n"
    "ITEM_3_DESC = DOS Shell\r\nITEM_3_COMM = command\r\n";

const std::string batch_for_item_1 =
    "@ECHO OFF\r\nREM *** Batch File Created By Korval Version 1.0!\r\nCALL BBS.BAT";

TEST(disk_full, kv_bat_cut_short_is_removed_and_the_run_ends_with_1) {
    ScratchFolder folder;
    write_file("KORVAL.INI", three_items);
    long size = static_cast<long>(batch_for_item_1.size());
    for (long limit = 0; limit <= size; ++limit) {
        write_file("KV.BAT",
                   "@ECHO OFF\r\nREM an older batch file, longer than the new one\r\nFORMAT C:");
        int code = run_child({folder.path(), {}, "1", limit});
        std::string batch = read_file("KV.BAT");
        if (limit < size) {
            EXPECT_EQ(code, 1) << "limit " << limit;
            EXPECT_EQ(batch, absent_file) << "limit " << limit;
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(batch, batch_for_item_1);
        }
        EXPECT_EQ(read_file("KORVAL.INI"), three_items) << "limit " << limit;
        if (::testing::Test::HasFailure()) return;
    }
}

// A link named KV.BAT is replaced, so the write never reaches the full
// device it points to.
TEST(disk_full, kv_bat_link_to_a_full_device_is_replaced) {
    ScratchFolder folder;
    write_file("KORVAL.INI", three_items);
    ASSERT_EQ(::symlink("/dev/full", "KV.BAT"), 0);
    EXPECT_EQ(run_child({folder.path(), {}, "1"}), 0);
    EXPECT_EQ(read_file("KV.BAT"), batch_for_item_1);
    EXPECT_EQ(read_file("KORVAL.INI"), three_items);
}

// True when `bytes` is whole CR LF lines, each of them a line of `whole`.
bool is_whole_lines_of(const std::string& bytes, const std::string& whole) {
    if (bytes.empty()) return true;
    if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) return false;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find("\r\n", at) + 2;
        std::string line = bytes.substr(at, end - at);
        bool known = (at == 0 && whole.compare(0, line.size(), line) == 0) ||
                     whole.find("\n" + line) != std::string::npos;
        if (!known) return false;
        at = end;
    }
    return true;
}

// "/C" on a folder without KORVAL.INI: the file is created and every read
// of the editor's load appends to it, then the save writes the items.  Under
// any size limit each save lands whole or not at all, and the run ends with
// 0 only when the editor's save was made.
TEST(disk_full, korval_ini_grows_by_whole_lines_or_not_at_all) {
    ScratchFolder folder;
    ASSERT_EQ(run_child({folder.path(), {"/C"}, "\x1b"}), 0);
    std::string complete = read_file("KORVAL.INI");
    ASSERT_GT(complete.size(), 600u);
    long size = static_cast<long>(complete.size());
    std::vector<long> limits;
    for (long limit = 0; limit < size; limit += limit < 64 ? 1 : 13) limits.push_back(limit);
    limits.push_back(size);
    for (long limit : limits) {
        folder.empty();
        int code = run_child({folder.path(), {"/C"}, "\x1b", limit});
        std::string left = read_file("KORVAL.INI");
        std::map<std::string, std::string> keys = keys_of(left);
        bool saved =
            keys["NUMBER_ITEMS"] == "1" && keys.count("ITEM_1_DESC") && keys.count("ITEM_1_COMM");
        EXPECT_EQ(code, saved ? 0 : 2) << "limit " << limit << ":\n" << left;
        if (left == absent_file) {
            EXPECT_EQ(folder.listing(), "") << "limit " << limit;
            continue;
        }
        EXPECT_EQ(folder.listing(), "KORVAL.INI") << "limit " << limit;
        EXPECT_LE(static_cast<long>(left.size()), limit);
        EXPECT_TRUE(is_whole_lines_of(left, complete)) << "limit " << limit << ":\n" << left;
        EXPECT_TRUE(left.empty() || loads("KORVAL.INI")) << "limit " << limit;
        if (limit == size) {
            EXPECT_EQ(left, complete);
        }
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace korval::reliability
