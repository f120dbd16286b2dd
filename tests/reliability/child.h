// The real korval binary as a child process: headless (standard input a
// pipe, output to /dev/null), in a folder of the test's choosing.
#pragma once

#include <string>
#include <vector>

#include "support/headless_process.h"

namespace korval::reliability {

struct ChildOptions {
    std::string folder;
    std::vector<std::string> args;
    std::string input;  // written to standard input, which is then closed
    long file_size_limit =
        -1;  // bytes (RLIMIT_FSIZE); -1 for none.  Writes past it fail with EFBIG.
};

// Kills and reaps on destruction a child still running; wait() returns the
// waitpid status.
class Child : public testing::HeadlessProcess {
   public:
    explicit Child(const ChildOptions& options);
};

// Runs to the end; returns the exit code, or -1 when the child did not exit
// normally.
int run_child(const ChildOptions& options);

}  // namespace korval::reliability
