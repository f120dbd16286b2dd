/*
 * Makes a run's end a RunEnded exception that unwinds to the test, and resets the run's globals
 * around each RunScope.
 */
#include "support/run_rig.h"

namespace korval::testing {

namespace {

[[noreturn]] void throw_run_ended(int code) {
    throw RunEnded{code};
}

}  // namespace

void reset_run_globals() {
    reset_run_state();
    _winfo = WindowInfo{};
}

RunScope::RunScope() : previous_ending_(set_run_ending(&throw_run_ended)) {
    reset_run_globals();
}

RunScope::~RunScope() {
    set_run_ending(previous_ending_);
    reset_run_globals();
}

}  // namespace korval::testing
