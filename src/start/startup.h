// The start-up roads: the top floor, which steers a run.
#pragma once

#include "start/run_context.h"

namespace korval {

// Scans the command line, loads KORVAL.INI and takes one of the three
// roads (editor, first run, boot menu), on the context's kit and with its
// platform steps.  Ends through end_run and never returns.
[[noreturn]] void run_korval(const RunContext& context, int argc, char** argv);

}  // namespace korval
