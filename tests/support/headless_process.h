// A program (the real korval binary) as a child process with no terminal:
// standard input a pipe or /dev/null, standard output a pipe or /dev/null,
// in a folder of the test's choosing.  The child is killed when the test
// process ends in any way (its destructor, or a crash or kill of the test).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korval::testing {

struct HeadlessOptions {
    std::string binary;  // the program's path
    std::string folder;  // its current folder
    std::vector<std::string> args;
    std::string input;         // written to standard input, which is then closed
    bool no_input = false;     // standard input is /dev/null instead (input unused)
    bool keep_output = false;  // standard output is a pipe for output(); else /dev/null
    bool keep_errors = false;  // standard error is a pipe for errors(); else the test's
    // Bytes (RLIMIT_FSIZE); -1 for none.  The program starts with SIGXFSZ at
    // its default, which ends a process that writes past the limit.
    long file_size_limit = -1;
    // Of 0, 1 and 2: closed when the program starts.
    std::vector<int> closed;
};

class HeadlessProcess {
   public:
    // Starts the program and hands it its whole input.
    explicit HeadlessProcess(const HeadlessOptions& options);
    ~HeadlessProcess();  // kills and reaps a child still running
    HeadlessProcess(const HeadlessProcess&) = delete;
    HeadlessProcess& operator=(const HeadlessProcess&) = delete;

    pid_t pid() const { return pid_; }
    void kill(int signal) const;
    // Everything written to standard output up to its end (keep_output
    // only; empty otherwise).
    std::string output();
    // The same for standard error (keep_errors only), read after output().
    std::string errors();
    // Waits for the end; returns the waitpid status.
    int wait();
    // The same, waiting at most `timeout`: nullopt when the child still
    // runs then (the destructor kills it).
    std::optional<int> wait_for(std::chrono::milliseconds timeout);

   private:
    pid_t pid_ = -1;
    int output_fd_ = -1;
    int errors_fd_ = -1;
    bool reaped_ = false;
};

// The exit code in a waitpid status, or -1 when the child did not exit
// normally.
int exit_code(int status);

}  // namespace korval::testing
