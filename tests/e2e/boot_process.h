// Runs the real korval binary in a folder, headless: standard input and
// output are pipes (or /dev/null), so no terminal is involved.
#pragma once

#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "support/test_files.h"

namespace korval::e2e {

struct Outcome {
    int exit_code = -1;  // -1 when the process did not exit normally
    std::string output;  // everything written to standard output
    double seconds = 0;  // from start to exit
};

// `input` is written to korval's standard input, which is then closed; with
// `no_input` standard input is /dev/null instead.
Outcome run_headless(const std::string& folder, const std::string& input,
                     const std::vector<std::string>& args = {}, bool no_input = false);

using testing::golden_three_items;

// A fresh temporary folder (not made the current one), removed with
// everything in it on destruction.
using Folder = testing::TempFolder;

using testing::batch_bytes;
using testing::dos;
using testing::file_exists;
using testing::read_file;
using testing::read_fixture;
using testing::write_file;

}  // namespace korval::e2e
