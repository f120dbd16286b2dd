// How a run ends when KORVAL.INI cannot be used or the editor's save was not
// made: the terminal given back, one line on stderr, exit code 2.
#pragma once

#include <string>

#include "menu/korval.h"
#include "text/encoding.h"

namespace korval {

inline constexpr int exit_ini_unusable = 2;

// "korval: KORVAL.INI: <what> (<strerror>)" from the store's last recorded
// failure ("(<strerror>)" left out when it carries no errno).
std::string ini_failure_line();

// Ends the run with exit_ini_unusable and ini_failure_line() on stderr,
// printed once the terminal is given back (end_run_saying).  When
// `screen_shown`, the screen is cleared and the cursor shown first, as the
// roads that end well leave them; otherwise nothing was drawn yet.
[[noreturn]] void end_for_unusable_ini(bool screen_shown);

// The line for a KORVAL.INI whose bytes are not text korval reads (refusal
// not none), named `file`: "korval: KORVAL.INI: is UTF-16: save it as UTF-8
// or plain text", or "... holds a NUL byte: ...".
std::string refused_text_line(text::Refusal refusal, const char* file = ini_file);

}  // namespace korval
