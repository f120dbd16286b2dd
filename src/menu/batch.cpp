// The hand-off: KV.BAT carries the chosen command to the calling script.
#include <cstdio>
#include <string>

#include "ini/file_platform.h"
#include "menu/korval.h"
#include "menu/menu.h"

namespace korval {

namespace {

constexpr const char* batch_file = "KV.BAT";

// The whole file: two DOS lines (CR LF) and the command with no line end.
std::string batch_text(const char* command) {
    char header[120];
    std::snprintf(header, sizeof header,
                  "@ECHO OFF\r\nREM *** Batch File Created By Korval Version %s!\r\n",
                  korval_version);
    return std::string(header) + command;
}

}  // namespace

void do_event(std::int16_t eventnum) {
    file_platform::outcome written =
        file_platform::write_new_file(batch_file, batch_text(item[eventnum].command));
    if (!written.ok()) end_run_saying(1, failure_line(batch_file, written.what, written.error));
}

}  // namespace korval
