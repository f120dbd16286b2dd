#include "start/ini_unusable.h"

#include <cstdio>
#include <cstring>

#include "ini/ini.h"
#include "menu/korval.h"
#include "screen/kit.h"
#include "start/startup.h"

namespace korval {

std::string ini_failure_line() {
    const ini_failure& failure = last_ini_failure();
    std::string line = std::string("korval: ") + (failure.fname[0] ? failure.fname : ini_file) +
                       ": " + (failure.what ? failure.what : "cannot be used");
    if (failure.error != 0) line += std::string(" (") + std::strerror(failure.error) + ")";
    return line;
}

void end_for_unusable_ini(bool screen_shown) {
    std::string line = ini_failure_line();
    if (screen_shown) {
        clrscr();
        showcur();
        if (Kit* kit = current_kit()) kit->present();
    }
    if (start_platform().release_terminal != nullptr) start_platform().release_terminal();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    end_run(exit_ini_unusable);
}

}  // namespace korval
