// The program's roads run inside the test process, and the files they leave.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "support/test_files.h"

namespace korval::reliability {

// Runs the program as `korval ARGS...` in the current folder: a fresh
// headless kit over `keys` (typed as the program asks for them; ESC once
// they are used up) and a fake clock, the run state reset.  Returns the
// code the run ended with; what it wrote on stderr goes to `said`.
int run_road(const std::vector<std::string>& args, const std::string& keys,
             std::string* said = nullptr);

// A KORVAL.INI of three configured items (DOS text), the file these tests
// start from; the editor's load adds items 4 to 12 to it.
inline const std::string three_item_board =
    "\r\n[KORVAL]\r\nBBS_NAME = The Board\r\nNUMBER_ITEMS = 3\r\n"
    "ITEM_1_DESC = Start The BBS\r\nITEM_1_COMM = bbs.sh\r\n"
    "ITEM_2_DESC = Mail Tosser\r\nITEM_2_COMM = toss.sh\r\n"
    "ITEM_3_DESC = DOS Shell\r\nITEM_3_COMM = command\r\n";

using testing::ScratchFolder;
using testing::write_file;

std::string read_file(const std::string& path);  // absent_file when there is none

// The keys of an INI text as the store reads them, upper-cased, with their
// values (the first line of each key, wherever it stands).
std::map<std::string, std::string> keys_of(const std::string& disk_bytes);

// True when `path` exists and the store loads it (a missing file is not
// created).
bool loads(const std::string& path);

}  // namespace korval::reliability
