// The real korval binary as a child process: headless (standard input a
// pipe, output to /dev/null), in a folder of the test's choosing.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace korval::reliability {

struct ChildOptions {
    std::string folder;
    std::vector<std::string> args;
    std::string input;  // written to standard input, which is then closed
    long file_size_limit =
        -1;  // bytes (RLIMIT_FSIZE); -1 for none.  Writes past it fail with EFBIG.
};

class Child {
   public:
    explicit Child(const ChildOptions& options);
    ~Child();  // kills and reaps a child still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void kill(int signal) const;
    // Waits for the end; returns the waitpid status.
    int wait();

   private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Runs to the end; returns the exit code, or -1 when the child did not exit
// normally.
int run_child(const ChildOptions& options);

}  // namespace korval::reliability
