// The real korval on a pseudo-terminal of the test's own, its keys written
// at set moments of the monotonic clock (the one korval counts its ticks
// by), so that a test can place a key's bytes around a countdown step and
// pace them as a serial line would.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "screen/clock.h"

namespace korval::pty {

// CLOCK_MONOTONIC, in nanoseconds, as korval reads it.
nanoseconds_t now_ns();

// korval started in `folder` on a new 80 x 25 pty in a shell's cooked
// modes (TERM xterm-256color, C.UTF-8).  The destructor kills it if it
// still runs.
class KorvalOnPty {
   public:
    KorvalOnPty(const std::string& binary, const std::string& folder);
    ~KorvalOnPty();
    KorvalOnPty(const KorvalOnPty&) = delete;
    KorvalOnPty& operator=(const KorvalOnPty&) = delete;

    bool ok() const { return pid_ > 0 && master_ >= 0; }

    // Reads what korval writes until `text` comes after everything found
    // before; returns when it was read, or -1 when it did not come within
    // `timeout_ns`.
    nanoseconds_t wait_for(const std::string& text, nanoseconds_t timeout_ns);
    // Reads what korval writes until the clock reaches `until_ns`.
    void read_until(nanoseconds_t until_ns);
    // The countdown's number as drawn last, in what was read after the
    // text found last: after its first frame korval prints no character
    // but the count's digits, and the last one printed is the number's
    // (each step changes it).  `read_ns` is set to when it was read;
    // both are left as they are when no digit came.
    void count_shown(int& count, nanoseconds_t& read_ns) const;

    // Writes `bytes` to the terminal at `at_ns` (at once when that has
    // passed).
    void write_at(nanoseconds_t at_ns, const std::string& bytes);

    // True while korval runs.
    bool running();
    // Sends `signal` and waits for the end: the waitpid status.
    int end_with(int signal);

   private:
    // One read of what is waiting, at most until `until_ns`; false when
    // nothing came by then.
    bool read_some(nanoseconds_t until_ns);

    pid_t pid_ = -1;
    int master_ = -1;
    bool ended_ = false;
    int status_ = -1;
    std::string output_;
    std::size_t searched_to_ = 0;  // the end of the text found last
    // When each stretch of output_ was read: its end and the time.
    struct Arrival {
        std::size_t end;
        nanoseconds_t at_ns;
    };
    std::vector<Arrival> arrivals_;
};

}  // namespace korval::pty
