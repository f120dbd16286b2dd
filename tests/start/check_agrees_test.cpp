// --check never disagrees with a start: for every file of the fuzz corpora,
// taken whole as a KORVAL.INI, what the check predicts is what the real
// start-up road then does with the same file: the road, the board name and
// the items listed, the keys added and the file they leave, and KV.BAT; and
// every key the start adds is named in the check's report.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ini/file_platform.h"
#include "ini/ini.h"
#include "menu/korval.h"
#include "menu/menu_test_support.h"
#include "start/check.h"

namespace korval::testing {
namespace {

// Every file of the folders tests/fuzz/corpus*, sorted.
std::vector<std::string> corpus_files() {
    std::vector<std::string> files;
    for (const auto& folder : std::filesystem::directory_iterator(KORVAL_FUZZ_FOLDER)) {
        if (!folder.is_directory() || folder.path().filename().string().rfind("corpus", 0) != 0)
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The start-up's own save: the one made after the run's first load, before
// the editor loads the file again.
struct StartSave {
    int loads = 0;
    std::optional<std::string> bytes;
};
StartSave start_save;

const file_platform::file_ops& watching_files() {
    static const file_platform::file_ops files = {
        [](const char* name, std::size_t limit, std::string& bytes, bool& created) {
            ++start_save.loads;
            return file_platform::load_file(name, limit, bytes, created);
        },
        [](const char* name, const std::string& bytes) {
            if (start_save.loads == 1) start_save.bytes = bytes;
            return file_platform::save_file(name, bytes);
        },
        file_platform::write_new_file};
    return files;
}

// The keys korval reads, in the order the start-up reads them.
std::vector<std::string> keys_read() {
    std::vector<std::string> keys{"BBS_NAME", "NUMBER_ITEMS"};
    for (int n = 1; n <= 12; ++n) {
        keys.push_back("ITEM_" + std::to_string(n) + "_DESC");
        keys.push_back("ITEM_" + std::to_string(n) + "_COMM");
    }
    return keys;
}

// How many lines of `text` (a file's bytes, up to a Ctrl-Z) are key lines
// of `key`, in any section and in any letter case.
int key_lines(const std::string& text, const std::string& key) {
    std::string upper = key;
    int found = 0;
    std::size_t end = std::min(text.find('\x1a'), text.size());
    for (std::size_t at = 0; at < end;) {
        std::size_t stop = std::min(text.find('\n', at), end);
        std::string line = text.substr(at, stop - at);
        std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            std::string name = line.substr(0, equals);
            name.erase(0, name.find_first_not_of(" \t"));
            name.erase(name.find_last_not_of(" \t") + 1);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
            if (name == upper) ++found;
        }
        at = stop + 1;
    }
    return found;
}

// The keys korval reads of which `after` holds more lines than `before`,
// in reading order.
std::vector<std::string> keys_added(const std::string& before, const std::string& after) {
    std::vector<std::string> added;
    for (const std::string& key : keys_read())
        if (key_lines(after, key) > key_lines(before, key)) added.push_back(key);
    return added;
}

std::vector<std::string> names_of(const std::vector<AddedKey>& added) {
    std::vector<std::string> names;
    for (const AddedKey& key : added) names.push_back(key.key);
    return names;
}

using CheckAgrees = MenuTest;

// Each file in turn in the test's folder, no key typed: the count runs out,
// or the first run's editor ends at once.  The run's globals reset between.
TEST_F(CheckAgrees, WithTheStartOfEveryCorpusFile) {
    std::vector<std::string> files = corpus_files();
    ASSERT_GT(files.size(), 300u);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        reset_run_state();
        folder.empty();
        std::string bytes = read_file(path);
        write_file("KORVAL.INI", bytes);
        StartReading predicted = read_as_start(bytes);
        CheckReport report = check_ini_bytes(bytes);
        start_save = {};
        RunContext context{kit};
        context.files = &watching_files();
        int code = run_program(context, {});

        EXPECT_EQ(report.exit_code == 2, predicted.road == StartRoad::refused);
        if (predicted.road == StartRoad::refused) {
            EXPECT_EQ(code, 2);
            EXPECT_EQ(read_file("KORVAL.INI"), bytes);
            EXPECT_FALSE(file_exists("KV.BAT"));
            continue;
        }
        std::string after_start = start_save.bytes.value_or(bytes);
        EXPECT_EQ(after_start, predicted.file_after);
        EXPECT_EQ(names_of(predicted.added), keys_added(bytes, after_start));
        for (const AddedKey& added : predicted.added)
            EXPECT_NE(report.out.find(added.key), std::string::npos) << added.key;
        EXPECT_EQ(startup == 1, predicted.road == StartRoad::first_run);
        if (predicted.road == StartRoad::first_run) {
            EXPECT_FALSE(file_exists("KV.BAT"));
            continue;  // the editor has changed the item table and the file since
        }
        EXPECT_EQ(code, 0);
        EXPECT_EQ(read_file("KORVAL.INI"), predicted.file_after);
        EXPECT_EQ(read_file("KV.BAT"), batch_bytes(predicted.batch_command));
        EXPECT_EQ(bbs_name, predicted.bbs_name);
        EXPECT_EQ(std::max(0, items - 1), predicted.shown);
        for (int n = 1; n < items; ++n) {
            EXPECT_STREQ(item[n].description, predicted.item[n].description) << "item " << n;
            EXPECT_STREQ(item[n].command, predicted.item[n].command) << "item " << n;
        }
    }
}

}  // namespace
}  // namespace korval::testing
