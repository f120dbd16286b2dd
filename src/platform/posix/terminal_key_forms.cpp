// What the terminal's description says of the forms its keys take, where
// the bytes alone cannot tell.  term.h defines a macro for every
// capability's long name, so it is included in as few files as can be.
#include <cstring>

#include "platform/posix/platform.h"

// After the system headers, for its macros.
#include <curses.h>
#include <term.h>

namespace korval {

namespace {

bool sends(const char* capability, const char* bytes) {
    const char* s = tigetstr(const_cast<char*>(capability));
    return s != nullptr && s != reinterpret_cast<char*>(-1) && std::strcmp(s, bytes) == 0;
}

// True when one of the description's keys (the string capabilities whose
// names start with k, the mouse prefix aside) sends `bytes`.
bool is_a_key(const char* bytes) {
    for (int i = 0; strnames[i] != nullptr; ++i) {
        const char* name = strnames[i];
        if (name[0] == 'k' && std::strcmp(name, "kmous") != 0 && sends(name, bytes)) return true;
    }
    return false;
}

}  // namespace

KeyForms terminal_key_forms() {
    KeyForms forms;
    forms.x10_mouse = sends("kmous", "\033[M") && !is_a_key("\033[M");
    return forms;
}

}  // namespace korval
