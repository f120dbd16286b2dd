// korval --check: what KORVAL.INI will make the next start do, told
// before it runs.  KORVAL.INI is read as the start-up and the item editor
// read it, and nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "menu/korval.h"
#include "menu/settings.h"

namespace korval {

// One thing to tell about KORVAL.INI: the line it is about, numbered from 1
// as an editor numbers the file's lines (each ended by LF or CR LF), and
// what it will do.
struct Finding {
    long line;
    std::string what;
};

// What a check says: standard output, standard error and the exit code.
struct CheckReport {
    std::string out;
    std::string err;
    int exit_code;
};

// What the next start reads from KORVAL.INI, as the check works it out.
struct StartReading {
    std::string bbs_name;
    std::string item_list;                  // NUMBER_ITEMS as read
    bool clamped = false;                   // above 12: the start writes 9 back
    std::int16_t items = 0;                 // one more than the items loaded
    bbsb item[most_items_loaded + 1] = {};  // items 1 to items - 1 as loaded
    bool first_run = false;
    int shown = 0;  // the items the menu lists
};

// The start-up's reads of the file holding `bytes`, made on a document of
// them that is never saved.  Bytes the start-up would refuse read as
// nothing (all fields zero or empty).
StartReading read_as_start(const std::string& bytes);

// The findings in `bytes`, the whole contents of KORVAL.INI, in the order
// of their lines.  Bytes the start-up would refuse give none (see
// check_ini_bytes).
std::vector<Finding> ini_findings(const std::string& bytes);

// The report on KORVAL.INI holding `bytes`: a line "KORVAL.INI:<line>:
// <what>" per finding and exit code 1; with none, one summary line
// ("KORVAL.INI: 3 items, nothing to say") and 0; for bytes the start-up
// would refuse (60000 or more), its line on standard error and 2.
CheckReport check_ini_bytes(const std::string& bytes);

// Reads KORVAL.INI in the current folder, creating and changing nothing,
// and reports on it.  No file: the first run will start, exit code 1.  A
// file that cannot be used: the start-up's line on standard error, 2.
CheckReport check_ini_file();

}  // namespace korval
