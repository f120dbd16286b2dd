/*
 * Runs a program on a new pseudo-terminal and keeps what is read from it, with the time of each
 * read. Bytes come in through read_some, which wait_for and read_until call until their deadline.
 * wait_for moves searched_to_ past the text it finds, and count_shown looks only beyond that
 * point, at bytes already read. running and end_with share ended_, so a child that was reaped is
 * not waited for again.
 */
#include "korval_pty.h"

#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace korval::pty {

nanoseconds_t now_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<nanoseconds_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

namespace {

void sleep_until_ns(nanoseconds_t at_ns) {
    timespec at = {static_cast<time_t>(at_ns / 1'000'000'000),
                   static_cast<long>(at_ns % 1'000'000'000)};
    // The error comes back as the result, not in errno. The time is absolute, so starting again
    // after a signal does not lengthen the sleep, and a moment already past returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace

KorvalOnPty::KorvalOnPty(const std::string& binary, const std::string& folder) {
    winsize size = {25, 80, 0, 0};
    termios cooked = {};
    cooked.c_iflag = ICRNL | IXON;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_cflag = CS8 | CREAD;
    cooked.c_cc[VMIN] = 1;
    cfsetispeed(&cooked, B38400);
    cfsetospeed(&cooked, B38400);
    pid_ = forkpty(&master_, nullptr, &cooked, &size);
    if (pid_ == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        // _exit skips the exit handlers and stdio buffers copied from the test process.
        if (chdir(folder.c_str()) != 0) _exit(126);
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
}

KorvalOnPty::~KorvalOnPty() {
    if (pid_ > 0 && running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

bool KorvalOnPty::read_some(nanoseconds_t until_ns) {
    nanoseconds_t left = until_ns - now_ns();
    // Rounded up to whole milliseconds: 1'200'000 ns left gives 2. Rounding down would make poll
    // return at once, over and over, during the last millisecond.
    int timeout_ms = left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
    pollfd ready = {master_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return false;
    char bytes[4096];
    ssize_t n = read(master_, bytes, sizeof bytes);
    // A pty whose other side is closed reads as EIO.
    if (n <= 0) {
        // poll reports a closed terminal at once, so without this sleep the callers' loops would
        // spin until the deadline.
        sleep_until_ns(until_ns);
        return false;
    }
    output_.append(bytes, static_cast<std::size_t>(n));
    arrivals_.push_back({output_.size(), now_ns()});
    return true;
}

nanoseconds_t KorvalOnPty::wait_for(const std::string& text, nanoseconds_t timeout_ns) {
    nanoseconds_t until = now_ns() + timeout_ns;
    for (;;) {
        std::size_t found = output_.find(text, searched_to_);
        if (found != std::string::npos) {
            searched_to_ = found + text.size();
            // The first read that reaches the text's end completed it: with reads ending at 10 and
            // 25, a text ending at 12 gets the second one's time.
            for (const Arrival& arrival : arrivals_)
                if (arrival.end >= searched_to_) return arrival.at_ns;
        }
        if (now_ns() >= until) return -1;
        read_some(until);
    }
}

void KorvalOnPty::read_until(nanoseconds_t until_ns) {
    while (now_ns() < until_ns) read_some(until_ns);
}

void KorvalOnPty::count_shown(int& count, nanoseconds_t& read_ns) const {
    std::size_t last_digit = std::string::npos;
    for (std::size_t i = searched_to_; i < output_.size(); ++i) {
        char c = output_[i];
        if (c == '\033' && i + 1 < output_.size()) {
            // Skipped: a control sequence up to its final byte, a character
            // set's designation, or ESC and one byte.
            char kind = output_[++i];
            if (kind == '[') {
                // Stops one byte before the final byte, and the next step lands on it. In ESC [ 1
                // 2 ; 5 H 7 only the 7 counts as a digit.
                while (i + 1 < output_.size() &&
                       !(output_[i + 1] >= 0x40 && output_[i + 1] <= 0x7E))
                    ++i;
                ++i;
            } else if (kind == '(' || kind == ')') {
                ++i;
            }
        } else if (c >= '0' && c <= '9') {
            last_digit = i;
        }
    }
    if (last_digit == std::string::npos) return;
    count = output_[last_digit] - '0';
    // last_digit is an index and end is one past a read's last byte, hence the strict comparison.
    for (const Arrival& arrival : arrivals_)
        if (arrival.end > last_digit) {
            read_ns = arrival.at_ns;
            return;
        }
}

void KorvalOnPty::write_at(nanoseconds_t at_ns, const std::string& bytes) {
    sleep_until_ns(at_ns);
    ssize_t written = write(master_, bytes.data(), bytes.size());
    (void)written;
}

bool KorvalOnPty::running() {
    if (ended_) return false;
    int status = 0;
    // Zero means the child still runs. Getting its pid reaps it, so the status is kept here for
    // end_with.
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    ended_ = true;
    status_ = status;
    return false;
}

int KorvalOnPty::end_with(int signal) {
    if (running()) {
        kill(pid_, signal);
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
    }
    return status_;
}

}  // namespace korval::pty
