// The real binary in a real terminal (tmux), run through status_probe, so
// that a test sees how it ended (an exit code or a signal), its peak memory,
// and the terminal modes it left behind.
#pragma once

#include <memory>
#include <string>

#include "support/scratch_folder.h"
#include "support/tmux_session.h"

namespace korval::reliability {

struct TerminalRunOptions {
    std::string args;   // after the program's path, as the shell reads them
    TmuxOptions tmux;   // cwd is set to the folder
    long as_user = -1;  // run as this user and group id (root only)
};

// Starts korval in `folder`.  Once it has ended, `stty -a` records the
// modes it left the terminal in (stty.txt in the folder).
std::unique_ptr<TmuxSession> start_korval(const testing::TempFolder& folder,
                                          const TerminalRunOptions& options = {});

// How the run ended, read from status_probe's report: "exit N" or
// "signal N"; empty while it runs.
std::string ending(const testing::TempFolder& folder);
// Its peak resident memory in kB, or -1 while it runs.
long peak_rss_kb(const testing::TempFolder& folder);

// True when the pane's terminal is usable again after the run: stty showed
// echo, icanon, isig and icrnl, and the cursor is visible on the normal
// screen.  `why` gets what was wrong.
bool terminal_given_back(const testing::TempFolder& folder, const TmuxSession& tmux,
                         std::string& why);

}  // namespace korval::reliability
