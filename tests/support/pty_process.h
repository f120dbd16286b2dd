// A program on a pseudo-terminal of the test's own, for the tests that look
// at the very bytes it writes to its terminal (the modes it sets and gives
// back, the sequences a description leads to) and that write its keys at
// set moments of the monotonic clock (the one korval counts its ticks by),
// so that a key's bytes can be placed around a countdown step and paced as
// a serial line would.  The child runs in a session of its own with the pty
// as its terminal; the destructor kills it (SIGKILL to its process group)
// if it still runs.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screen/clock.h"

namespace korval::testing {

// CLOCK_MONOTONIC, in nanoseconds, as korval reads it.
nanoseconds_t now_ns();

struct PtyOptions {
    std::string term = "xterm-256color";
    std::string lang = "C.UTF-8";
    speed_t speed = B38400;  // the pty's speed, as stty sets it
    std::string folder;      // the child's current folder; empty for the test's
    // Further variables for the child (TERMINFO...).
    std::vector<std::pair<std::string, std::string>> env;
};

class PtyProcess {
   public:
    // Runs `argv` (argv[0] a path) on a new 80 x 25 pty in a shell's
    // cooked modes.
    PtyProcess(const std::vector<std::string>& argv, const PtyOptions& options = {});
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    bool ok() const { return pid_ > 0 && master_ >= 0; }
    pid_t pid() const { return pid_; }

    // Reads what the program writes until `done` holds for all of it so
    // far, or `timeout_ns` has passed, or the program closed its terminal;
    // true when it held.
    template <typename Done>
    bool read_until(Done done, nanoseconds_t timeout_ns = 10'000'000'000) {
        nanoseconds_t until = now_ns() + timeout_ns;
        while (!done(output_))
            if (now_ns() >= until || !read_some(until)) return false;
        return true;
    }
    // Reads what the program writes until the clock reaches `until_ns`.
    void read_until_ns(nanoseconds_t until_ns);
    // Reads until `text` comes after everything found before; returns when
    // it was read, or -1 when it did not come within `timeout_ns`.
    nanoseconds_t wait_for(const std::string& text, nanoseconds_t timeout_ns);

    // Everything read so far.
    const std::string& output() const { return output_; }
    // The end of the text wait_for found last (0 before it found any).
    std::size_t found_end() const { return found_end_; }
    // When output()[at] was read.
    nanoseconds_t read_ns(std::size_t at) const;

    // Writes `bytes` to the terminal now, or at `at_ns` (at once when that
    // has passed).
    void type(const std::string& bytes);
    void type_at(nanoseconds_t at_ns, const std::string& bytes);
    // The pty's modes now.
    bool modes(termios& out) const { return tcgetattr(master_, &out) == 0; }

    // True while the program runs.
    bool running();
    // Reads the rest of the output and waits for the end: the exit code
    // (128 and the signal's number for a signal), or nullopt when the
    // program did not end within `timeout_ns`.
    std::optional<int> wait_for_exit(nanoseconds_t timeout_ns = 10'000'000'000);
    // Sends `signal` and waits for the end: the waitpid status.
    int end_with(int signal);

   private:
    // Reads what is waiting, waiting for it at most until `until_ns`;
    // false once the program has closed its terminal (nothing more comes).
    bool read_some(nanoseconds_t until_ns);

    pid_t pid_ = -1;
    int master_ = -1;
    std::optional<int> status_;  // the waitpid status, once reaped
    std::string output_;
    std::size_t found_end_ = 0;
    // When each stretch of output_ was read: its end and the time.
    struct Arrival {
        std::size_t end;
        nanoseconds_t at_ns;
    };
    std::vector<Arrival> arrivals_;
};

}  // namespace korval::testing
