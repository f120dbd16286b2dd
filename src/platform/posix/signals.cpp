// The signals that end a run: handlers that only record, a self-pipe that
// wakes the one blocking wait, and the terminal given back by a handler
// when the process must end at once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/posix/platform.h"

namespace korval {

namespace {

// The signals whose default ends the process, besides the faults below, the
// real-time signals and SIGXFSZ (ignored: a write past the file-size limit
// then fails with EFBIG, an ordinary write error): the terminal is given
// back, then the process ends with 128 + the signal.
constexpr int exit_signals[] = {
    SIGTERM,   SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE,
    SIGALRM,   SIGPOLL, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS,  SIGTRAP,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// Faults: the terminal is given back in the handler, then the signal is
// raised again under the action it had before (the default, or a
// sanitizer's), so that the process dies by it as it would have.
constexpr int fault_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t caught_exit_signal = 0;
volatile sig_atomic_t caught_resize = 0;
volatile sig_atomic_t caught_resume = 0;
// Set by the SIGCONT handler: whether a stop was followed by a continue.
volatile sig_atomic_t continued_since_stop = 0;
// Set while wait_for_input blocks: a wait acts on an exit signal itself
// and gives the terminal back in the orderly way.
volatile sig_atomic_t in_wait = 0;

// Modes for a terminal and bytes to write to it, which a handler puts
// there: the terminal given back when the process must end at once (or
// stops), and taken again when a stopped process is continued.
struct TerminalState {
    volatile sig_atomic_t armed = 0;
    int fd = -1;
    termios modes = {};
    char bytes[160] = {};
    std::size_t length = 0;

    void arm(int to_fd, const termios& to_modes, const char* to_bytes) {
        armed = 0;
        fd = to_fd;
        modes = to_modes;
        std::size_t n = std::strlen(to_bytes);
        length = n < sizeof bytes ? n : sizeof bytes;
        std::memcpy(bytes, to_bytes, length);
        armed = 1;
    }

    // Async-signal-safe: tcsetattr and write only.
    void put() const {
        if (!armed) return;
        tcsetattr(fd, TCSANOW, &modes);
        ssize_t written = write(fd, bytes, length);
        (void)written;
    }
};
TerminalState emergency, resume;

struct sigaction actions_before[NSIG];

void restore_in_handler() {
    emergency.put();
    emergency.armed = 0;
}

void wake_the_wait() {
    if (wake_pipe[1] < 0) return;
    char byte = 0;
    // A full pipe already holds a wake-up: nothing is lost.
    ssize_t written = write(wake_pipe[1], &byte, 1);
    (void)written;
}

// Ends the process from a handler, as _exit does.  Not through _exit
// itself: before a call that never returns, the sanitizers' run-time
// unpoisons the stacks, which allocates, and a handler that struck inside
// malloc would wait forever on the allocator's lock.
void exit_in_handler(int code) {
    syscall(SYS_exit_group, code);
}

extern "C" void record_signal(int signal) {
    int saved_errno = errno;
    if (signal == SIGWINCH) {
        caught_resize = 1;
    } else {
        // Outside a wait nothing would act on it soon (a save, the hand-off
        // may come first): the run ends here.
        if (!in_wait) {
            restore_in_handler();
            exit_in_handler(128 + signal);
        }
        if (caught_exit_signal == 0) caught_exit_signal = signal;
    }
    wake_the_wait();
    errno = saved_errno;
}

extern "C" void take_terminal_again(int);

// Async-signal-safe: tcsetattr, write, sigaction, sigprocmask and raise.
extern "C" void stop_and_continue(int signal) {
    int saved_errno = errno;
    emergency.put();
    struct sigaction stop = {}, ours;
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(signal, &stop, &ours);
    sigset_t just_this, before;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal);
    continued_since_stop = 0;
    sigprocmask(SIG_UNBLOCK, &just_this, &before);
    raise(signal);
    // Continued: the SIGCONT handler has taken the terminal again.  In an
    // orphaned process group (a session leader's, as under the start-up
    // loop) the kernel drops the stop and no SIGCONT comes: the terminal
    // is taken again here.
    if (!continued_since_stop) take_terminal_again(SIGCONT);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(signal, &ours, nullptr);
    errno = saved_errno;
}

// Async-signal-safe: tcsetattr and write.  Also after a SIGSTOP, which no
// handler sees: the shell has put its own modes on the terminal meanwhile.
extern "C" void take_terminal_again(int) {
    int saved_errno = errno;
    continued_since_stop = 1;
    if (resume.armed) {
        resume.put();
        caught_resume = 1;
        wake_the_wait();
    }
    errno = saved_errno;
}

extern "C" void die_of_fault(int signal) {
    restore_in_handler();
    sigaction(signal, &actions_before[signal], nullptr);
    // Delivered once this handler returns: a fault that came from the code
    // strikes again anyway, and one sent by kill is sent on.
    raise(signal);
}

// The fault handlers run on a stack of their own, so that a stack overflow
// (SIGSEGV) still gives the terminal back.
void give_handlers_a_stack() {
    static char stack[64 * 1024];
    stack_t alternate = {};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof stack;
    sigaltstack(&alternate, nullptr);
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

// One call sets the handler and reads the action it replaces; a signal that
// was ignored and is to stay so (keep_ignored) gets SIG_IGN back at once.
// Such a caller blocks every signal meanwhile, so that none is handled in
// between: one that came is discarded with the SIG_IGN.
void catch_signal(int signal, bool keep_ignored, void (*handler)(int) = record_signal) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Only a fault needs the stack of its own.  The others run on the
    // thread's stack: code that the sanitizer builds run before a call that
    // never returns (_exit) finds the thread's stack with malloc when it
    // runs on another one, and a signal that came while the allocator's lock
    // was held (by LeakSanitizer's check at exit, say) then waited forever.
    action.sa_flags = SA_RESTART | (handler == die_of_fault ? SA_ONSTACK : 0);
    struct sigaction previous;
    if (sigaction(signal, &action, &previous) != 0) return;
    if (keep_ignored && previous.sa_handler == SIG_IGN)
        sigaction(signal, &previous, nullptr);
    else
        actions_before[signal] = previous;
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

void catch_exit_signals() {
    signal(SIGXFSZ, SIG_IGN);
    if (!open_wake_pipe()) return;
    give_handlers_a_stack();
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    for (int signal : exit_signals) catch_signal(signal, true);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) catch_signal(signal, true);
    for (int signal : fault_signals) catch_signal(signal, true, die_of_fault);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void arm_emergency_restore(int fd, const termios& modes, const char* bytes) {
    emergency.arm(fd, modes, bytes);
}

void disarm_emergency_restore() {
    emergency.armed = 0;
}

void arm_stop_and_continue(int fd, const termios& modes, const char* bytes) {
    resume.arm(fd, modes, bytes);
    if (!open_wake_pipe()) return;
    catch_signal(SIGTSTP, true, stop_and_continue);
    // A SIGCONT the program was started with ignored continues it all the same.
    catch_signal(SIGCONT, false, take_terminal_again);
}

namespace {

void give_back_action(int signal, void (*handler)(int)) {
    struct sigaction now;
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == handler)
        sigaction(signal, &actions_before[signal], nullptr);
}

}  // namespace

void disarm_stop_and_continue() {
    if (!resume.armed) return;
    resume.armed = 0;
    give_back_action(SIGTSTP, stop_and_continue);
    give_back_action(SIGCONT, take_terminal_again);
}

termios raw_input_modes(const termios& modes, bool keep_flow_control) {
    termios raw = modes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN | ISIG);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP);
    if (!keep_flow_control) raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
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

bool take_resume() {
    if (!caught_resume) return false;
    caught_resume = 0;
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
        in_wait = 1;
        int ready = poll(fds, fd >= 0 ? 2 : 1, timeout);
        in_wait = 0;
        // Caught while in_wait was still set: acted on by the caller now.
        if (caught_exit_signal != 0) return Wakeup::signal;
        if (ready >= 0) {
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

ByteInput::Wakeup SignalledInput::wait(nanoseconds_t deadline_ns, bool bytes_too) {
    for (;;) {
        if (int signal = exit_signal()) {
            if (give_back_) give_back_();
            exit_for_signal(signal);
        }
        // A continue first: a resize while stopped comes with it.
        if (take_resume()) return Wakeup::resumed;
        if (take_resize()) return Wakeup::resized;
        switch (wait_for_input(bytes_too ? fd_ : -1, deadline_ns, clock_)) {
            case korval::Wakeup::input:
            case korval::Wakeup::hung_up:
                return Wakeup::bytes;
            case korval::Wakeup::deadline:
                return Wakeup::deadline;
            case korval::Wakeup::signal:
                break;
        }
    }
}

long SignalledInput::read(char* buffer, std::size_t size) {
    ssize_t n = ::read(fd_, buffer, size < read_size_ ? size : read_size_);
    if (n > 0) return static_cast<long>(n);
    // Readable with nothing to read is the end of input.
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) return -1;
    return 0;
}

void hold_exit_signals() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : exit_signals) sigaddset(&held, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, nullptr);
}

}  // namespace korval
