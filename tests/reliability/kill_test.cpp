// The real binary killed (SIGKILL) at random moments while the editor saves,
// many times over: KORVAL.INI is always one of the versions a clean run
// passes through, whole, never short or empty, and it always loads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "faulty_file_ops.h"
#include "road.h"

namespace korval::reliability {
namespace {

// Over three_item_board the editor's load appends items 4 to 12 in one save,
// then the save at ESC writes the count and items 1 to 4 in another.
const std::string edits = "2\rMail\rmail.sh\r4\rGames\rdoors.sh\r";  // then ESC: the input ends

constexpr int kills = 250;

using clock_type = std::chrono::steady_clock;

void start_over(const ScratchFolder& folder) {
    folder.empty();
    write_file("KORVAL.INI", three_item_board);
}

// How long an editor run takes from start to exit, the longest of three.
clock_type::duration run_time(const ScratchFolder& folder, const std::string& final_version) {
    // The median of five runs: one run slowed by a busy disk (an fsync
    // behind a build's writes took a second once) would otherwise spread
    // the kills far past the end of a typical run.
    std::vector<clock_type::duration> times;
    for (int i = 0; i < 5; ++i) {
        start_over(folder);
        auto start = clock_type::now();
        EXPECT_EQ(run_child({folder.path(), {"/C"}, edits}), 0);
        times.push_back(clock_type::now() - start);
        EXPECT_EQ(read_file("KORVAL.INI"), final_version);
    }
    std::nth_element(times.begin(), times.begin() + 2, times.end());
    return times[2];
}

std::vector<std::string> clean_versions(const ScratchFolder& folder) {
    start_over(folder);
    FaultyFileOps recorder(Fault{});
    recorder.record_versions_of("KORVAL.INI");
    EXPECT_EQ(run_road({"/C"}, edits), 0);
    return recorder.versions();
}

// True when the file system of the current folder makes unnamed files
// (O_TMPFILE): a killed save then leaves no temporary file behind.
bool unnamed_files_offered() {
    int fd = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

TEST(kills, killed_editor_leaves_a_whole_version_that_loads) {
    ScratchFolder folder;
    std::vector<std::string> versions = clean_versions(folder);
    ASSERT_EQ(versions.size(), 3u);  // the old file, the load's save, the save at ESC
    ASSERT_EQ(versions.front(), three_item_board);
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
        // Without unnamed files, a kill between creating the new file and
        // renaming it leaves that file behind; KORVAL.INI itself is whole.
        if (folder.listing() != "KORVAL.INI") ++stray_files;
    }
    int midway = kills - left_at.front() - left_at.back();
    std::printf(
        "%d kills over %.0f ms runs: %d left the old file, %d a version in between, %d the last; "
        "%d left a temporary file\n",
        kills, std::chrono::duration<double, std::milli>(span).count(), left_at.front(), midway,
        left_at.back(), stray_files);
    // The kills really struck before, between and after the saves.  How
    // many land between them depends on how fast the machine runs the
    // editor (from 7 to 20 in 100 here, on a loaded machine or an idle one),
    // so each kind only has to be seen a few times.
    EXPECT_GE(left_at.front(), kills / 50);
    EXPECT_GE(midway, kills / 50);
    EXPECT_GE(left_at.back(), kills / 50);
    // Unnamed files leave no temporary file behind, except from a kill in
    // the moment between linking the new file beside KORVAL.INI and the
    // rename over it: two system calls of each save, struck by 0 to 4 kills
    // in 250 here, where named files were left by some 4 kills in 10.
    if (unnamed_files_offered()) {
        EXPECT_LE(stray_files, kills / 10);
    }
}

// The description and command pairs each item may hold while the editor
// saves `edits` over three_item_board: the old pair or the new one, never one
// field of each.  Items 5 to 12 stay placeholders (or absent, before the
// editor's load adds them).
const std::map<std::string, std::set<std::pair<std::string, std::string>>> whole_pairs = [] {
    const std::pair<std::string, std::string> none{absent_file, absent_file};
    const std::pair<std::string, std::string> placeholders{"PROGRAM DESCRIPTION HERE",
                                                           "PROGRAM COMMAND HERE"};
    std::map<std::string, std::set<std::pair<std::string, std::string>>> pairs;
    pairs["1"] = {{"Start The BBS", "bbs.sh"}};
    pairs["2"] = {{"Mail Tosser", "toss.sh"}, {"Mail", "mail.sh"}};
    pairs["3"] = {{"DOS Shell", "command"}};
    pairs["4"] = {none, placeholders, {"Games", "doors.sh"}};
    for (int n = 5; n <= 12; ++n) pairs[std::to_string(n)] = {none, placeholders};
    return pairs;
}();

// The items of `left` whose description and command do not belong together.
std::string mismatched_items(const std::string& left) {
    std::map<std::string, std::string> keys = keys_of(left);
    auto value = [&](const std::string& key) {
        return keys.count(key) ? keys.at(key) : absent_file;
    };
    std::string mismatched;
    for (const auto& [n, pairs] : whole_pairs) {
        std::pair<std::string, std::string> held{value("ITEM_" + n + "_DESC"),
                                                 value("ITEM_" + n + "_COMM")};
        if (!pairs.count(held)) mismatched += (mismatched.empty() ? "" : " ") + n;
    }
    return mismatched;
}

// The names in the folder other than KORVAL.INI, each checked to be a whole
// version and then removed.
int temporaries_left(const std::vector<std::string>& versions, int kill) {
    int left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name == "KORVAL.INI") continue;
        ++left;
        std::string bytes = read_file(name);
        EXPECT_NE(std::find(versions.begin(), versions.end(), bytes), versions.end())
            << "kill " << kill << " left " << name << ", not a whole version:\n"
            << bytes;
        std::filesystem::remove(entry.path());
    }
    return left;
}

// SIGKILL, SIGTERM and SIGHUP at random moments of editor runs: every item
// keeps a description and a command that belong together, a signal the
// program catches ends it (128 + n) without leaving a temporary file, and
// what SIGKILL leaves beside KORVAL.INI (rarely) is a whole version.
TEST(kills, signals_during_editor_saves_keep_every_item_whole) {
    ScratchFolder folder;
    std::vector<std::string> versions = clean_versions(folder);
    ASSERT_EQ(versions.front(), three_item_board);
    clock_type::duration span = run_time(folder, versions.back());
    std::mt19937 random(20261225);
    std::uniform_int_distribution<long> delay_ns(0, std::chrono::nanoseconds(span).count());
    for (int signal : {SIGKILL, SIGTERM, SIGHUP}) {
        int mismatched = 0;
        int temporaries = 0;
        int midway = 0;
        // How many kills land between the saves depends on how fast the
        // machine runs the editor (5 to 11 in 200 on a loaded one): the
        // kills go on past 200, up to 600, until enough have.
        const int rounds = 200;
        const int enough_midway = rounds / 20;
        int kills = 0;
        while (kills < rounds || (midway <= enough_midway && kills < 3 * rounds)) {
            int kill = ++kills;
            start_over(folder);
            Child child({folder.path(), {"/C"}, edits});
            std::this_thread::sleep_for(std::chrono::nanoseconds(delay_ns(random)));
            child.kill(signal);
            int status = child.wait();
            std::string left = read_file("KORVAL.INI");
            std::string items = mismatched_items(left);
            mismatched += !items.empty();
            EXPECT_EQ(items, "") << sigabbrev_np(signal) << " kill " << kill << " left:\n" << left;
            midway += left != versions.front() && left != versions.back();
            int strays = temporaries_left(versions, kill);
            temporaries += strays;
            if (signal != SIGKILL) {
                EXPECT_EQ(strays, 0) << sigabbrev_np(signal) << " kill " << kill;
                bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                bool ended_by_signal = WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal;
                // Before korval catches its signals, the signal's default ends it.
                bool before_catching = WIFSIGNALED(status) && WTERMSIG(status) == signal;
                EXPECT_TRUE(finished || ended_by_signal || before_catching)
                    << sigabbrev_np(signal) << " kill " << kill << ": status " << status;
            }
        }
        std::printf(
            "SIG%s: %d kills over %.0f ms runs, %d left a version in between, %d left "
            "mismatched items, %d temporaries left\n",
            sigabbrev_np(signal), kills, std::chrono::duration<double, std::milli>(span).count(),
            midway, mismatched, temporaries);
        // The signals struck all through the runs, not only before or after.
        EXPECT_GT(midway, enough_midway) << sigabbrev_np(signal);
    }
}

// True when `left` is what writing `now` over `old` in place leaves at some
// moment: the first k bytes of the new text over the old, before the file
// is cut to the new length, or the new text once it is.
bool is_in_place_state(const std::string& left, const std::string& old, const std::string& now) {
    if (left == now) return true;
    std::size_t prefix = 0;  // bytes of the new text that left begins with
    while (prefix < left.size() && prefix < now.size() && left[prefix] == now[prefix]) ++prefix;
    if (left.size() > old.size()) return prefix == left.size();  // the new text written that far
    if (left.size() < old.size()) return false;
    std::size_t suffix = 0;  // bytes of the old text that left ends with
    while (suffix < left.size() && left[left.size() - 1 - suffix] == old[old.size() - 1 - suffix])
        ++suffix;
    return old.size() - suffix <= prefix;
}

enum class state_kind { whole, between, neither };

// Whether `left` is one of the whole versions, or one being written in place
// over the version before it.
state_kind kind_of(const std::string& left, const std::vector<std::string>& versions) {
    if (std::find(versions.begin(), versions.end(), left) != versions.end())
        return state_kind::whole;
    for (std::size_t i = 1; i < versions.size(); ++i) {
        if (is_in_place_state(left, versions[i - 1], versions[i])) return state_kind::between;
    }
    return state_kind::neither;
}

// KORVAL.INI with a second hard link: every save writes it in place.  Every
// state the file passes through (writes of at most 256 bytes, in-process),
// and whatever a kill of the real binary leaves, is one version or one
// being written over the version before, never shorter than both; the
// links stay.
TEST(kills, killed_in_place_saves_never_leave_less_than_both_versions) {
    ScratchFolder folder;
    std::vector<std::string> versions = clean_versions(folder);
    ASSERT_EQ(versions.size(), 3u);  // the old file, the load's save, the save at ESC
    auto linked_start = [&] {
        start_over(folder);
        ASSERT_EQ(::link("KORVAL.INI", "OTHER.INI"), 0);
    };

    linked_start();
    std::vector<std::string> states;
    {
        FaultyFileOps recorder(Fault{});
        recorder.record_versions_of("KORVAL.INI");
        ASSERT_EQ(run_road({"/C"}, edits), 0);
        states = recorder.versions();
    }
    int states_between = 0;
    for (const std::string& state : states) {
        state_kind kind = kind_of(state, versions);
        ASSERT_TRUE(kind != state_kind::neither) << "the file passed through:\n" << state;
        states_between += kind == state_kind::between;
    }
    EXPECT_EQ(read_file("OTHER.INI"), versions.back());
    EXPECT_GT(states_between, 0);

    clock_type::duration span{};
    for (int i = 0; i < 3; ++i) {
        linked_start();
        auto start = clock_type::now();
        ASSERT_EQ(run_child({folder.path(), {"/C"}, edits}), 0);
        span = std::max(span, clock_type::now() - start);
        ASSERT_EQ(read_file("OTHER.INI"), versions.back());
    }
    std::mt19937 random(20261223);
    std::uniform_int_distribution<long> delay_ns(0, std::chrono::nanoseconds(span).count());
    int kills_between = 0;
    for (int kill = 1; kill <= kills; ++kill) {
        linked_start();
        Child child({folder.path(), {"/C"}, edits});
        std::this_thread::sleep_for(std::chrono::nanoseconds(delay_ns(random)));
        child.kill(SIGKILL);
        child.wait();
        std::string left = read_file("KORVAL.INI");
        ASSERT_EQ(read_file("OTHER.INI"), left) << "kill " << kill << ": the links parted";
        ASSERT_EQ(folder.listing(), "KORVAL.INI OTHER.INI") << "kill " << kill;
        state_kind kind = kind_of(left, versions);
        ASSERT_TRUE(kind != state_kind::neither) << "kill " << kill << " left:\n" << left;
        kills_between += kind == state_kind::between;
        ASSERT_TRUE(loads("KORVAL.INI")) << "kill " << kill;
    }
    std::printf(
        "in place: %zu states passed through, %d between two versions; %d kills over %.0f ms "
        "runs, %d left a version being written\n",
        states.size(), states_between, kills,
        std::chrono::duration<double, std::milli>(span).count(), kills_between);
}

// A boot killed at random moments: KV.BAT is the whole batch file or not
// there; never a part of a command, and no temporary file is left where the
// file system makes unnamed files.  KORVAL.INI is never touched by a boot.
TEST(kills, killed_boot_never_leaves_part_of_a_command) {
    ScratchFolder folder;
    write_file("KORVAL.INI", three_item_board);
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
    std::set<std::string> stray_files;
    for (int kill = 1; kill <= 100; ++kill) {
        ::unlink("KV.BAT");
        Child child({folder.path(), {}, "1"});
        std::this_thread::sleep_for(std::chrono::nanoseconds(delay_ns(random)));
        child.kill(SIGKILL);
        child.wait();
        std::string batch = read_file("KV.BAT");
        ASSERT_TRUE(batch == absent_file || batch == whole) << "kill " << kill << " left:\n"
                                                            << batch;
        // Only a whole new file, struck between being linked beside KV.BAT
        // and the rename over it; the next boot that reaches its hand-off
        // removes it.
        for (const auto& entry : std::filesystem::directory_iterator(".")) {
            std::string name = entry.path().filename().string();
            if (name == "KORVAL.INI" || name == "KV.BAT") continue;
            ASSERT_EQ(read_file(name), whole) << "kill " << kill << ": " << name;
            stray_files.insert(name);
        }
        ASSERT_EQ(read_file("KORVAL.INI"), three_item_board) << "kill " << kill;
        written += batch == whole;
    }
    std::printf("100 boots killed: %d wrote KV.BAT, %zu temporaries left\n", written,
                stray_files.size());
    // Some boots were killed before their hand-off and some after it.
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 100);
    if (unnamed_files_offered()) {
        EXPECT_LE(stray_files.size(), 10u);
    }
    // No temporary outlives the next boot.
    ASSERT_EQ(run_child({folder.path(), {}, "1"}), 0);
    EXPECT_EQ(folder.listing(), "KORVAL.INI KV.BAT");
}

}  // namespace
}  // namespace korval::reliability
