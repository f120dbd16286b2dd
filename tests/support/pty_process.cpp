/*
 * Runs a program on a new pseudo-terminal and records its output together with the monotonic time
 * at which each piece was read. Output is taken in only while a caller is inside one of the
 * reading or waiting methods, so a recorded time is when the test read the bytes, not when the
 * program wrote them. Searches move forward through the stored output from the end of the last
 * match. The exit status is collected once and kept, and the later checks for a running child rely
 * on it.
 */
#include "support/pty_process.h"

#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace korval::testing {

nanoseconds_t now_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<nanoseconds_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

namespace {

void sleep_until_ns(nanoseconds_t at_ns) {
    timespec at = {static_cast<time_t>(at_ns / 1'000'000'000),
                   static_cast<long>(at_ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// A shell's cooked modes at `speed`.
termios cooked_modes(speed_t speed) {
    termios modes = {};
    modes.c_iflag = ICRNL | IXON;
    modes.c_oflag = OPOST | ONLCR;
    modes.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    modes.c_cflag = CS8 | CREAD;
    modes.c_cc[VMIN] = 1;
    cfsetispeed(&modes, speed);
    cfsetospeed(&modes, speed);
    return modes;
}

[[noreturn]] void run_child(const std::vector<std::string>& argv, const PtyOptions& options) {
    setenv("TERM", options.term.c_str(), 1);
    setenv("LANG", options.lang.c_str(), 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("TMUX");  // the tests' own terminal is not the child's
    // Set last, so an entry here overrides TERM and LANG above and can bring back a variable just
    // unset.
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

}  // namespace

PtyProcess::PtyProcess(const std::vector<std::string>& argv, const PtyOptions& options) {
    winsize size = {25, 80, 0, 0};
    termios modes = cooked_modes(options.speed);
    pid_ = forkpty(&master_, nullptr, &modes, &size);
    if (pid_ == 0) run_child(argv, options);
}

PtyProcess::~PtyProcess() {
    if (pid_ > 0 && running()) {
        // The child leads its own session and process group, so its negated pid reaches the
        // processes still in that group too.
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

bool PtyProcess::read_some(nanoseconds_t until_ns) {
    nanoseconds_t left = until_ns - now_ns();
    // Rounded up to whole milliseconds: 1'500'000 ns left gives 2. Rounding down would turn the
    // last fraction into 0 and make the callers' loops spin.
    int timeout_ms = left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
    pollfd ready = {master_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return true;
    char bytes[4096];
    ssize_t n = read(master_, bytes, sizeof bytes);
    // A pty whose other side is closed reads as EIO.
    if (n <= 0) return false;
    output_.append(bytes, static_cast<std::size_t>(n));
    arrivals_.push_back({output_.size(), now_ns()});
    return true;
}

void PtyProcess::read_until_ns(nanoseconds_t until_ns) {
    // After the terminal closes, the remaining time is slept away, so the caller still resumes at
    // the set moment.
    while (now_ns() < until_ns)
        if (!read_some(until_ns)) sleep_until_ns(until_ns);
}

nanoseconds_t PtyProcess::wait_for(const std::string& text, nanoseconds_t timeout_ns) {
    if (!read_until([&](const std::string& out) { return out.find(text, found_end_) != out.npos; },
                    timeout_ns))
        return -1;
    // With "abcabc" read, two waits for "abc" leave this at 3, then 6. The time returned is that
    // of the match's last byte.
    found_end_ = output_.find(text, found_end_) + text.size();
    return read_ns(found_end_ - 1);
}

nanoseconds_t PtyProcess::read_ns(std::size_t at) const {
    // Ends are exclusive and ascending: with ends 10 and 25, byte 9 belongs to the first read and
    // byte 10 to the second.
    for (const Arrival& arrival : arrivals_)
        if (arrival.end > at) return arrival.at_ns;
    return -1;
}

void PtyProcess::type(const std::string& bytes) {
    ssize_t written = write(master_, bytes.data(), bytes.size());
    (void)written;
}

void PtyProcess::type_at(nanoseconds_t at_ns, const std::string& bytes) {
    sleep_until_ns(at_ns);
    type(bytes);
}

bool PtyProcess::running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = status;
    return false;
}

std::optional<int> PtyProcess::wait_for_exit(nanoseconds_t timeout_ns) {
    nanoseconds_t until = now_ns() + timeout_ns;
    while (running()) {
        if (now_ns() >= until) return std::nullopt;
        // Short slices of 20 ms let the exit be noticed soon, while reading keeps the child from
        // blocking on a full terminal buffer.
        read_until_ns(std::min(until, now_ns() + 20 * 1'000'000));
    }
    // What is still on its way.
    read_until([](const std::string&) { return false; }, 50 * 1'000'000);
    if (!status_) return std::nullopt;  // it never started
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
}

int PtyProcess::end_with(int signal) {
    if (running()) {
        kill(pid_, signal);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = status;
    }
    return status_.value_or(-1);
}

}  // namespace korval::testing
