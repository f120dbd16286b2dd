// --check never disagrees with a start: for every INI input of the fuzz
// corpus, what the check reads is what the real start-up road then reads
// from the same file (board name, road, items listed and their texts), and a
// file the start-up refuses is one the check refuses.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ini/ini.h"
#include "menu/korval.h"
#include "menu/menu_test_support.h"
#include "start/check.h"

namespace korval::testing {
namespace {

std::vector<std::string> corpus_files() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(KORVAL_INI_CORPUS))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

using CheckAgrees = MenuTest;

// Each file in turn in the test's folder; the run's globals reset between.
TEST_F(CheckAgrees, WithTheStartUpsReadingOfEveryCorpusFile) {
    for (const std::string& name : corpus_files()) {
        SCOPED_TRACE(name);
        reset_run_state();
        folder.empty();
        std::string bytes = read_file(std::string(KORVAL_INI_CORPUS) + "/" + name);
        write_file("KORVAL.INI", bytes);
        CheckReport report = check_ini_bytes(bytes);
        int code = run();  // no key: the count runs out, or the editor ends at once
        if (report.exit_code == 2) {
            EXPECT_EQ(code, 2);
            continue;
        }
        StartReading reading = read_as_start(bytes);
        EXPECT_EQ(startup == 1, reading.first_run);
        if (startup == 1) continue;  // the editor has changed the item table since
        EXPECT_EQ(code, 0);
        EXPECT_EQ(bbs_name, reading.bbs_name);
        EXPECT_EQ(items - 1, reading.shown);
        for (int n = 1; n < items; ++n) {
            EXPECT_STREQ(item[n].description, reading.item[n].description) << "item " << n;
            EXPECT_STREQ(item[n].command, reading.item[n].command) << "item " << n;
        }
    }
}

}  // namespace
}  // namespace korval::testing
