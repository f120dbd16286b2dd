// The hand-off: KV.BAT carries the chosen command to the calling script.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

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

// Writes `text` whole to `file` and closes it; false when any write, the
// flush or the close fails.  The file is then emptied: part of a command
// might run anything, an empty batch file runs nothing.  Emptying can fail
// too (a device such as /dev/full); the exit code still tells the caller.
bool write_and_close(std::FILE* file, const std::string& text) {
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = std::fflush(file) == 0 && written;
    if (!written) {
        [[maybe_unused]] int emptied = ftruncate(fileno(file), 0);
        std::fclose(file);
        return false;
    }
    if (std::fclose(file) != 0) {
        [[maybe_unused]] int emptied = truncate(batch_file, 0);
        return false;
    }
    return true;
}

}  // namespace

void do_event(std::int16_t eventnum) {
    std::FILE* file = std::fopen(batch_file, "w+");
    if (file == nullptr) end_run(1);
    if (!write_and_close(file, batch_text(item[eventnum].command))) end_run(1);
}

}  // namespace korval
