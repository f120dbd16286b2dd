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

// A key the start-up adds to KORVAL.INI because it is missing, and the
// default it writes with it.
struct AddedKey {
    std::string key;
    std::string value;

    bool operator==(const AddedKey& other) const {
        return key == other.key && value == other.value;
    }
};

// The road the next start takes.
enum class StartRoad {
    refused,    // KORVAL.INI cannot be used: exit code 2, nothing touched
    first_run,  // item 1 is not configured: the first-run setup
    boot,       // the menu, then KV.BAT
};

// What the next start reads from KORVAL.INI and does with it, as the check
// works it out.
struct StartReading {
    StartRoad road = StartRoad::refused;
    std::string bbs_name;
    std::string item_list;                  // NUMBER_ITEMS as read
    bool clamped = false;                   // above 12: the start writes 9 back
    std::int16_t items = 0;                 // one more than the items loaded
    bbsb item[most_items_loaded + 1] = {};  // items 1 to items - 1 as loaded
    int shown = 0;                          // the items the menu lists
    std::vector<AddedKey> added;            // in the order the start adds them
    // KORVAL.INI's bytes once the start-up's reads are saved: the bytes read
    // when nothing changes, or when the change cannot be saved (`unsaved`).
    std::string file_after;
    bool unsaved = false;  // the file would reach 60000 bytes: the change is not saved
    // The boot road's KV.BAT command when the count runs out or Enter is
    // pressed: item 1's (empty when the menu lists no item).
    std::string batch_command;
};

// The start-up's reads of the file holding `bytes`, made on a document of
// them that is never saved.  Bytes the start-up refuses give the refused
// road, `file_after` the bytes as they are, and every other field empty.
StartReading read_as_start(const std::string& bytes);

// The report on the KORVAL.INI holding `bytes`, the file named `label` in
// its lines: a line "<label>:<line>: <what>" per finding and exit code 1;
// with none, one summary line ("KORVAL.INI: 3 items, nothing to say") and
// 0; for bytes the start-up would refuse (60000 or more, UTF-16, a NUL
// byte), its line on standard error and 2.
CheckReport check_ini_bytes(const std::string& bytes, const char* label = ini_file);

// Reads the file `path` (KORVAL.INI in the current folder by default),
// creating and changing nothing, and reports on it as check_ini_bytes does,
// naming it as given.  No file: the first run will start, exit code 1.  A
// file that cannot be used: the start-up's line on standard error, 2.
CheckReport check_ini_file(const char* path = ini_file);

}  // namespace korval
