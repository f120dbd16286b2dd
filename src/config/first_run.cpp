// The first-run setup (being built).
#include "config/config.h"
#include "menu/korval.h"

namespace korval {

void program_ready() {}

void first_run_setup() { end_run(0); }

}  // namespace korval
