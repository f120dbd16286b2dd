// Choosing the backend, the real clock, and the signal plumbing: handlers
// that only record, and a self-pipe that wakes the one blocking wait.
#include "screen/backend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "screen/terminal_platform.h"

namespace korval {

namespace {

constexpr int exit_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t caught_exit_signal = 0;
volatile sig_atomic_t caught_resize = 0;

extern "C" void record_signal(int signal) {
    int saved_errno = errno;
    if (signal == SIGWINCH)
        caught_resize = 1;
    else if (caught_exit_signal == 0)
        caught_exit_signal = signal;
    if (wake_pipe[1] >= 0) {
        char byte = 0;
        // A full pipe already holds a wake-up: nothing is lost.
        ssize_t written = write(wake_pipe[1], &byte, 1);
        (void)written;
    }
    errno = saved_errno;
}

bool open_wake_pipe() {
    if (wake_pipe[0] >= 0) return true;
    return pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) == 0;
}

void drain_wake_pipe() {
    char bytes[64];
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

void catch_signal(int signal, bool keep_ignored) {
    struct sigaction previous;
    if (sigaction(signal, nullptr, &previous) != 0) return;
    if (keep_ignored && previous.sa_handler == SIG_IGN) return;
    struct sigaction action = {};
    action.sa_handler = record_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

// poll's timeout for the time left, rounded up so that a wait never ends
// before its deadline.
int poll_timeout_ms(nanoseconds_t deadline_ns, nanoseconds_t now_ns) {
    if (deadline_ns == no_deadline) return -1;
    if (now_ns >= deadline_ns) return 0;
    nanoseconds_t left = deadline_ns - now_ns;
    nanoseconds_t ms = (left + 999999) / 1000000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// poll itself failed (out of memory): sleep a while instead of spinning.
void sleep_a_while(int timeout_ms) {
    int ms = timeout_ms < 0 || timeout_ms > 1000 ? 1000 : timeout_ms;
    timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

}  // namespace

nanoseconds_t MonotonicClock::now_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<nanoseconds_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void catch_exit_signals() {
    if (!open_wake_pipe()) return;
    for (int signal : exit_signals) catch_signal(signal, true);
}

void catch_resize() {
    if (open_wake_pipe()) catch_signal(SIGWINCH, false);
}

void let_go_resize() {
    signal(SIGWINCH, SIG_DFL);
}

int exit_signal() {
    return caught_exit_signal;
}

bool take_resize() {
    if (!caught_resize) return false;
    caught_resize = 0;
    return true;
}

void exit_for_signal(int signal) {
    _exit(128 + signal);
}

Wakeup wait_for_input(int fd, nanoseconds_t deadline_ns, Clock& clock) {
    // Input already waiting counts even when the deadline has passed.
    for (;;) {
        pollfd fds[2] = {{wake_pipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
        int timeout = poll_timeout_ms(deadline_ns, clock.now_ns());
        if (poll(fds, fd >= 0 ? 2 : 1, timeout) >= 0) {
            if (fds[0].revents & POLLIN) {
                drain_wake_pipe();
                return Wakeup::signal;
            }
            if (fd >= 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)))
                return Wakeup::hung_up;
            if (fd >= 0 && (fds[1].revents & POLLIN)) return Wakeup::input;
        } else if (errno != EINTR) {
            sleep_a_while(timeout);
        }
        if (deadline_ns != no_deadline && clock.now_ns() >= deadline_ns) return Wakeup::deadline;
    }
}

std::unique_ptr<Backend> open_backend() {
    // Caught before the terminal opens, so that ncurses leaves them to us.
    catch_exit_signals();
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        catch_resize();
        if (std::unique_ptr<Backend> terminal = open_terminal_backend()) return terminal;
        let_go_resize();
    }
    return open_headless_backend(STDIN_FILENO);
}

}  // namespace korval
