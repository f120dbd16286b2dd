// Fault loops over whole roads of the program: every save the road makes
// goes through a table of file operations whose Nth call fails (ENOSPC, then
// EIO), once or from then on, for N = 1, 2, ... until a run no longer
// reaches call N.  Whatever fails, KORVAL.INI stays a complete version that
// loads, and no temporary file is left beside it.  A run that ends with 0
// made the editor's save; one that did not ends with 2 and says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "faulty_file_ops.h"
#include "road.h"

namespace korval::reliability {
namespace {

constexpr const char* ini_name = "KORVAL.INI";

struct Road {
    const char* name;
    std::string initial;  // KORVAL.INI before the run; absent_file for none
    std::vector<std::string> args;
    std::string keys;
    std::vector<std::string> saved_keys;  // what the editor's save writes
};

const Road roads[] = {
    // No KORVAL.INI: created, filled with the start-up defaults, then the
    // first-run editor adds items 2-12 and saves item 1 as typed.
    {"first_run",
     absent_file,
     {},
     "1\rMy Board\rbbs.sh\r",
     {"NUMBER_ITEMS", "ITEM_1_DESC", "ITEM_1_COMM"}},
    // The editor on three items: item 2 changed, item 4 added.
    {"editor",
     three_item_board,
     {"/C"},
     "2\rMail\rmail.sh\r4\rGames\rdoors.sh\r",
     {"NUMBER_ITEMS", "ITEM_1_DESC", "ITEM_1_COMM", "ITEM_2_DESC", "ITEM_2_COMM", "ITEM_3_DESC",
      "ITEM_3_COMM", "ITEM_4_DESC", "ITEM_4_COMM"}},
};

// The file's states during a run with no fault.
std::vector<std::string> clean_versions(const ScratchFolder& folder, const Road& road) {
    folder.empty();
    if (road.initial != absent_file) write_file(ini_name, road.initial);
    FaultyFileOps recorder(Fault{});
    recorder.record_versions_of(ini_name);
    EXPECT_EQ(run_road(road.args, road.keys), 0) << road.name;
    return recorder.versions();
}

struct Outcome {
    bool struck = false;
    std::string call;
    std::string file;
    std::string listing;
    int code = -1;
    std::string said;  // on stderr
};

Outcome run_with_fault(const ScratchFolder& folder, const Road& road, Fault fault) {
    folder.empty();
    if (road.initial != absent_file) write_file(ini_name, road.initial);
    Outcome outcome;
    {
        FaultyFileOps ops(fault);
        outcome.code = run_road(road.args, road.keys, &outcome.said);
        outcome.struck = ops.struck();
        outcome.call = ops.struck_call();
    }
    outcome.file = read_file(ini_name);
    outcome.listing = folder.listing();
    return outcome;
}

std::string describe(const Road& road, Fault fault, const Outcome& outcome) {
    return std::string(road.name) + ": " + (fault.persistent ? "every call from " : "call ") +
           std::to_string(fault.at_call) + " (" + outcome.call + ") fails with " +
           std::strerror(fault.error);
}

// Every value each key took in the clean run (no key at all included).
std::map<std::string, std::set<std::string>> values_seen(
    const std::vector<std::string>& versions,
    const std::map<std::string, std::string>& final_keys) {
    std::map<std::string, std::set<std::string>> seen;
    for (const std::string& version : versions) {
        std::map<std::string, std::string> keys = keys_of(version);
        for (const auto& [key, value] : final_keys)
            seen[key].insert(keys.count(key) ? keys.at(key) : absent_file);
    }
    return seen;
}

// Exit 0 only when the editor's save was made: every key it writes holds
// its value from the clean run.  Exit 2 says why on stderr.
void expect_honest_code(const Road& road, const Outcome& outcome,
                        const std::map<std::string, std::string>& final_keys,
                        const std::string& what) {
    if (outcome.code == 2) {
        EXPECT_EQ(outcome.said.rfind("korval: KORVAL.INI: ", 0), 0u)
            << what << ": " << outcome.said;
        return;
    }
    EXPECT_EQ(outcome.code, 0) << what;
    EXPECT_EQ(outcome.said, "") << what;
    std::map<std::string, std::string> keys = keys_of(outcome.file);
    for (const std::string& key : road.saved_keys)
        EXPECT_EQ(keys[key], final_keys.at(key)) << what << ": exit 0 without " << key;
}

// The calls that can fail a load as well as a save.
const std::set<std::string> load_calls = {"openat", "openat2", "fstat", "read", "readlinkat"};

void expect_no_stray_file(const Outcome& outcome, const std::string& what) {
    std::string expected = outcome.file == absent_file ? "" : ini_name;
    EXPECT_EQ(outcome.listing, expected) << what;
}

// A disk that fails from call N on: every later save fails too, so the file
// is left exactly as one of the versions the clean run passed through.
TEST(save_faults, failing_disk_leaves_a_version_of_the_clean_run) {
    ScratchFolder folder;
    for (const Road& road : roads) {
        std::vector<std::string> versions = clean_versions(folder, road);
        std::map<std::string, std::string> final_keys = keys_of(versions.back());
        for (int error : {ENOSPC, EIO}) {
            std::set<std::string> left;
            for (int n = 1;; ++n) {
                Fault fault{n, error, true};
                Outcome outcome = run_with_fault(folder, road, fault);
                std::string what = describe(road, fault, outcome);
                if (!outcome.struck) break;
                expect_honest_code(road, outcome, final_keys, what);
                expect_no_stray_file(outcome, what);
                bool known =
                    std::find(versions.begin(), versions.end(), outcome.file) != versions.end();
                EXPECT_TRUE(known) << what << "\nleft:\n" << outcome.file;
                if (outcome.file != absent_file && !outcome.file.empty()) {
                    EXPECT_TRUE(loads(ini_name)) << what;
                }
                left.insert(outcome.file);
                if (::testing::Test::HasFailure()) return;
            }
            // The loop went through the whole run: faults struck before,
            // during and after its saves.
            EXPECT_EQ(left.size(), versions.size()) << road.name;
        }
    }
}

// The keys whose values each save of the clean run changed.
std::vector<std::set<std::string>> keys_changed_by_each_save(
    const std::vector<std::string>& versions) {
    std::vector<std::set<std::string>> changed;
    for (std::size_t i = 1; i < versions.size(); ++i) {
        std::map<std::string, std::string> before = keys_of(versions[i - 1]);
        std::map<std::string, std::string> after = keys_of(versions[i]);
        std::set<std::string> keys;
        for (const auto& [key, value] : after)
            if (!before.count(key) || before.at(key) != value) keys.insert(key);
        changed.push_back(keys);
    }
    return changed;
}

// A single failed call.  A failed save costs that save alone: the keys
// that miss their last value are among those one save of the clean run
// wrote.  A failed load in the
// editor makes it keep its hands off the file for the session (its table
// then holds a placeholder where the file has an item, and saving it would
// overwrite that item).  Either way no key the file held is replaced by
// anything but the value the run meant to give it.
TEST(save_faults, one_failed_call_loses_nothing_the_file_held) {
    ScratchFolder folder;
    for (const Road& road : roads) {
        std::vector<std::string> versions = clean_versions(folder, road);
        std::map<std::string, std::string> initial_keys = keys_of(road.initial);
        std::map<std::string, std::string> final_keys = keys_of(versions.back());
        std::map<std::string, std::set<std::string>> seen = values_seen(versions, final_keys);
        std::vector<std::set<std::string>> saved_together = keys_changed_by_each_save(versions);
        for (int error : {ENOSPC, EIO}) {
            std::set<std::string> struck_calls;
            std::set<int> codes;
            for (int n = 1;; ++n) {
                Fault fault{n, error, false};
                Outcome outcome = run_with_fault(folder, road, fault);
                std::string what = describe(road, fault, outcome);
                if (!outcome.struck) {
                    EXPECT_EQ(outcome.file, versions.back()) << what;
                    break;
                }
                struck_calls.insert(outcome.call);
                codes.insert(outcome.code);
                expect_honest_code(road, outcome, final_keys, what);
                expect_no_stray_file(outcome, what);
                // A first run that could not create the file ends before
                // anything is written.
                bool never_made = road.initial == absent_file && outcome.file == absent_file;
                EXPECT_TRUE(never_made || loads(ini_name)) << what;
                if (never_made) {
                    EXPECT_EQ(outcome.code, 2) << what;
                }
                std::map<std::string, std::string> keys = keys_of(outcome.file);
                std::set<std::string> behind;
                for (const auto& [key, value] : final_keys) {
                    std::string now = keys.count(key) ? keys.at(key) : absent_file;
                    if (now == value) continue;
                    behind.insert(key);
                    EXPECT_TRUE(seen[key].count(now)) << what << ": " << key << " holds " << now;
                    if (initial_keys.count(key)) {
                        EXPECT_EQ(now, initial_keys.at(key))
                            << what << ": " << key << " lost its value";
                    }
                }
                if (!load_calls.count(outcome.call)) {
                    bool one_save =
                        std::any_of(saved_together.begin(), saved_together.end(),
                                    [&](const std::set<std::string>& keys) {
                                        return std::includes(keys.begin(), keys.end(),
                                                             behind.begin(), behind.end());
                                    });
                    EXPECT_TRUE(one_save) << what << "\nleft:\n" << outcome.file;
                }
                if (::testing::Test::HasFailure()) return;
            }
            // The new file is unnamed (O_TMPFILE), locked and linked before
            // the rename; a named one serves only where that is not offered.
            std::set<std::string> every_call = {"openat", "fstat",  "read",   "names_in",
                                                "flock",  "fchown", "fchmod", "write",
                                                "fsync",  "close",  "linkat", "renameat"};
            EXPECT_EQ(struck_calls, every_call) << road.name;
            // Some single faults cost only a key the save does not write.
            EXPECT_EQ(codes, (std::set<int>{0, 2})) << road.name;
        }
    }
}

}  // namespace
}  // namespace korval::reliability
