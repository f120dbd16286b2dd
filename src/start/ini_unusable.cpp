#include "start/ini_unusable.h"

#include "ini/failure_texts.h"
#include "ini/ini.h"
#include "menu/korval.h"
#include "screen/kit.h"

namespace korval {

std::string ini_failure_line() {
    const ini_failure& failure = last_ini_failure();
    // An empty fname falls back to ini_file and a null what to the general text, so neither part
    // is blank.
    return failure_line(failure.fname[0] ? failure.fname : ini_file,
                        failure.what ? failure.what : failure_text::cannot_be_used, failure.error);
}

std::string refused_text_line(text::Refusal refusal, const char* file) {
    const char* what = refusal == text::Refusal::utf16
                           ? "is UTF-16: save it as UTF-8 or plain text"
                           : "holds a NUL byte: save it as UTF-8 or plain text";
    return failure_line(file, what, 0);
}

void end_for_unusable_ini(bool screen_shown) {
    std::string line = ini_failure_line();
    if (screen_shown) {
        clrscr();
        showcur();
        if (Kit* kit = current_kit()) kit->present();
    }
    end_run_saying(exit_ini_unusable, line);
}

}  // namespace korval
