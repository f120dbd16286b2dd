// The real binary killed (SIGKILL) at random moments while the editor saves,
// many times over: KORVAL.INI is always one of the versions a clean run
// passes through, whole, never short or empty, and it always loads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "faulty_file_ops.h"
#include "road.h"

namespace korval::reliability {
namespace {

// Three configured items: the editor's load appends items 4 to 12, then the
// save writes the count and items 1 to 4.  Some twenty saves in all.
const std::string three_items =
    "\r\n[KORVAL]\r\nBBS_NAME = The Board\r\nNUMBER_ITEMS = 3\r\n"
    "ITEM_1_DESC = Start The BBS\r\nITEM_1_COMM = bbs.sh\r\n"
    "ITEM_2_DESC = Mail Tosser\r\nITEM_2_COMM = toss.sh\r\n"
    "ITEM_3_DESC = DOS Shell\r\nITEM_3_COMM = command\r\n";
const std::string edits = "2\rMail\rmail.sh\r4\rGames\rdoors.sh\r";  // then ESC: the input ends

constexpr int kills = 250;

using clock_type = std::chrono::steady_clock;

void start_over(const ScratchFolder& folder) {
    folder.empty();
    write_file("KORVAL.INI", three_items);
}

// How long an editor run takes from start to exit, the longest of three.
clock_type::duration run_time(const ScratchFolder& folder, const std::string& final_version) {
    clock_type::duration longest{};
    for (int i = 0; i < 3; ++i) {
        start_over(folder);
        auto start = clock_type::now();
        EXPECT_EQ(run_child({folder.path(), {"/C"}, edits}), 0);
        longest = std::max(longest, clock_type::now() - start);
        EXPECT_EQ(read_file("KORVAL.INI"), final_version);
    }
    return longest;
}

std::vector<std::string> clean_versions(const ScratchFolder& folder) {
    start_over(folder);
    FaultyFileOps recorder(Fault{});
    recorder.record_versions_of("KORVAL.INI");
    EXPECT_EQ(run_road({"/C"}, edits), 0);
    return recorder.versions();
}

TEST(kills, killed_editor_leaves_a_whole_version_that_loads) {
    ScratchFolder folder;
    std::vector<std::string> versions = clean_versions(folder);
    ASSERT_GT(versions.size(), 10u);
    ASSERT_EQ(versions.front(), three_items);
    clock_type::duration span = run_time(folder, versions.back());

    std::mt19937 random(20261222);
    std::uniform_int_distribution<long> delay_ns(0, std::chrono::nanoseconds(span).count());
    std::vector<int> left_at(versions.size(), 0);
    int stray_files = 0;
    for (int kill = 1; kill <= kills; ++kill) {
        start_over(folder);
        Child child({folder.path(), {"/C"}, edits});
        std::this_thread::sleep_for(std::chrono::nanoseconds(delay_ns(random)));
        child.kill(SIGKILL);
        child.wait();
        std::string left = read_file("KORVAL.INI");
        auto found = std::find(versions.begin(), versions.end(), left);
        ASSERT_NE(found, versions.end())
            << "kill " << kill << " left " << left.size() << " bytes:\n"
            << left;
        ASSERT_TRUE(loads("KORVAL.INI")) << "kill " << kill;
        ++left_at[static_cast<std::size_t>(found - versions.begin())];
        // A kill between creating the new file and renaming it leaves that
        // file behind; KORVAL.INI itself is whole.
        if (folder.listing() != "KORVAL.INI") ++stray_files;
    }
    int midway = kills - left_at.front() - left_at.back();
    std::printf(
        "%d kills over %.0f ms runs: %d left the old file, %d a version in between, %d the last; "
        "%d left a temporary file\n",
        kills, std::chrono::duration<double, std::milli>(span).count(), left_at.front(), midway,
        left_at.back(), stray_files);
    // The kills really struck while the saves ran.
    EXPECT_GT(midway, kills / 10);
}

// A boot killed at random moments: KV.BAT is the whole batch file, empty
// (killed between creating it and writing it) or not there; never a part of
// a command.  KORVAL.INI is never touched by a boot.
TEST(kills, killed_boot_never_leaves_part_of_a_command) {
    ScratchFolder folder;
    write_file("KORVAL.INI", three_items);
    const std::string whole =
        "@ECHO OFF\r\nREM *** Batch File Created By Korval Version 1.0!\r\nbbs.sh";
    clock_type::duration span{};
    for (int i = 0; i < 3; ++i) {
        auto start = clock_type::now();
        ASSERT_EQ(run_child({folder.path(), {}, "1"}), 0);
        span = std::max(span, clock_type::now() - start);
        ASSERT_EQ(read_file("KV.BAT"), whole);
    }

    // Up to half again the longest run: some kills come after the end.
    std::mt19937 random(1222);
    std::uniform_int_distribution<long> delay_ns(0, std::chrono::nanoseconds(span).count() * 3 / 2);
    int written = 0;
    for (int kill = 1; kill <= 100; ++kill) {
        ::unlink("KV.BAT");
        Child child({folder.path(), {}, "1"});
        std::this_thread::sleep_for(std::chrono::nanoseconds(delay_ns(random)));
        child.kill(SIGKILL);
        child.wait();
        std::string batch = read_file("KV.BAT");
        ASSERT_TRUE(batch == absent_file || batch.empty() || batch == whole)
            << "kill " << kill << " left:\n"
            << batch;
        ASSERT_EQ(read_file("KORVAL.INI"), three_items) << "kill " << kill;
        written += batch == whole;
    }
    // Some boots were killed before their hand-off and some after it.
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 100);
}

}  // namespace
}  // namespace korval::reliability
