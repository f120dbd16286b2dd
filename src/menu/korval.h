// The boot menu's shared state: the item table, the run flags and the
// handles of the menu screen's windows.  All of it lives for the whole run.
#pragma once

#include <cstdint>
#include <string>

#include "text/encoding.h"

namespace korval {

// The version shown in the banner and written into KV.BAT.
inline constexpr const char* korval_version = "1.0";

inline constexpr const char* ini_file = "KORVAL.INI";
inline constexpr const char* ini_section = "KORVAL";
inline constexpr const char* placeholder_description = "PROGRAM DESCRIPTION HERE";
inline constexpr const char* placeholder_command = "PROGRAM COMMAND HERE";

// One menu entry.
struct bbsb {
    char description[50];  // at most 49 characters
    char command[80];      // at most 79 characters (50 as read from the file)
};

extern bbsb item[20];        // indexed by slot number; entry 0 is never loaded
extern std::int16_t items;   // one more than the number of items in use
extern char bbs_name[80];    // the menu title, at most 70 characters
extern std::int16_t config;  // 1 while the item editor runs
// The encoding of KORVAL.INI's text, decided once when start-up first looks
// at the file: the item table and bbs_name hold text in it.
extern text::Encoding ini_encoding;
// Sets ini_encoding and the installed kit's text encoding, which shows that
// text and stores what is typed in it.
void use_ini_encoding(text::Encoding encoding);
// `startup` (1 on a first run) is set by the INI store: see ini/ini.h.

// Window handles of the menu screen (0 when not opened).
extern int window_1, window_2, window_3, window_4;
extern int window_5, window_6, window_7, window_8, window_9;
extern int window_11, window_12, window_13, window_14;
extern int windowt_5, windowt_6, windowt_7, windowt_8, windowt_9;
extern int windowt_11, windowt_12, windowt_13, windowt_14;
// The item editor's option dialog.
extern int window_17;

// Ends the run with `code`.  Every road ends here; tests replace the ending
// so that a road can be run inside the test process.
[[noreturn]] void end_run(int code);
using RunEnding = void (*)(int code);
// Installs `ending` (null: std::exit) and returns the previous one.  An
// ending must not return.
RunEnding set_run_ending(RunEnding ending);

// Ends the run with `code` after a failure, told in `line` on stderr once
// the terminal is given back, so that the line lands on a normal terminal
// and never on the screen.
[[noreturn]] void end_run_saying(int code, const std::string& line);
// "korval: <file>: <what> (<strerror>)", "(<strerror>)" left out when
// `error` is 0.
std::string failure_line(const char* file, const char* what, int error);
// Installs what end_run_saying gives the terminal back with (modes,
// cursor, keypad): run_korval installs its context's; null, nothing.
using TerminalRelease = void (*)();
void set_terminal_release(TerminalRelease release);

// Puts every global above, `startup` and the terminal release back to
// their start-up value (zero, empty, none), so that several runs can be
// made inside one process (tests).
// The run ending is left as it is.
void reset_run_state();

}  // namespace korval
