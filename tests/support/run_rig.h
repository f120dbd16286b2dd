// The program's roads run inside the test process: the run's globals reset,
// a run's end thrown instead of leaving the process, and a headless kit over
// scripted keys and a fake clock.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "menu/korval.h"
#include "screen/kit.h"
#include "start/run_context.h"
#include "support/scripted_input.h"

namespace korval::testing {

// Thrown by the run ending a RunScope installs.
struct RunEnded {
    int code;
};

// Puts the run's globals (item table, flags, board name, window handles,
// `startup`) and the kit's error record back to their start-up values.
void reset_run_globals();

// For the object's lifetime: the globals are reset on entry and on exit,
// and end_run throws RunEnded; the previous ending comes back on exit.
class RunScope {
   public:
    RunScope();
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

   private:
    RunEnding previous_ending_;
};

// Calls `road` and returns the code the run ended with, or -1 when it
// returned.  Needs a RunScope (or another throwing ending) in place.
template <typename Road>
int ending_code(Road&& road) {
    try {
        std::forward<Road>(road)();
    } catch (const RunEnded& ended) {
        return ended.code;
    }
    return -1;
}

// Runs the program's start-up roads as `korval ARGS...` with `context` and
// returns the code the run ended with (-1 when it returned).  Defined in
// run_program.cpp, which calls run_korval: link korval_boot, or
// src/start/startup.cpp, beside it.
int run_program(const RunContext& context, const std::vector<std::string>& args);
// The same on the current kit, with no platform steps.
int run_program(const std::vector<std::string>& args);

// A kit with no display over scripted keys and a fake clock, the current
// kit for the object's lifetime.
struct HeadlessKit {
    FakeClock clock;
    ScriptedKeyboard keyboard{clock};
    Kit kit{keyboard, clock};
    KitScope installed{kit};
};

}  // namespace korval::testing
