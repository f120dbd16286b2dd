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

// The KORVAL.INI of the golden menu screen with three items (DOS text).
inline const std::string golden_three_items =
    "\r\n[KORVAL]\r\nBBS_NAME = The Korval BBS\r\nNUMBER_ITEMS = 3\r\n"
    "ITEM_1_DESC = Start the BBS\r\nITEM_1_COMM = CALL BBS.BAT\r\n"
    "ITEM_2_DESC = Local logon for the sysop\r\nITEM_2_COMM = CALL LOCAL.BAT\r\n"
    "ITEM_3_DESC = Message packer\r\nITEM_3_COMM = PACK.EXE -ALL\r\n";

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
