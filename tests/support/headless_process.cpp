#include "support/headless_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace korval::testing {

namespace {

// The program must itself keep a write past the limit from ending it
// (SIGXFSZ), so the signal is left at its default.
void limit_file_size(long bytes) {
    rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_DFL);
}

[[noreturn]] void exec_program(const HeadlessOptions& options, int input_fd, int output_fd,
                               int errors_fd, pid_t test) {
    // Ends with the test even when no destructor runs (a crash, a kill at
    // ctest's timeout).
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != test) _exit(125);
    if (chdir(options.folder.c_str()) != 0) _exit(126);
    dup2(input_fd, STDIN_FILENO);
    dup2(output_fd, STDOUT_FILENO);
    if (errors_fd >= 0) dup2(errors_fd, STDERR_FILENO);
    for (int fd : options.closed) close(fd);
    if (options.file_size_limit >= 0) limit_file_size(options.file_size_limit);
    std::vector<std::string> words{options.binary};
    words.insert(words.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(options.binary.c_str(), argv.data());
    _exit(127);
}

void write_all_input(int fd, const std::string& input) {
    // A child that ends before reading everything must not end the test.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        ssize_t written = write(fd, input.data(), input.size());
        (void)written;  // the input is small: a pipe takes it whole, or the child has ended
    }
    std::signal(SIGPIPE, previous);
}

}  // namespace

HeadlessProcess::HeadlessProcess(const HeadlessOptions& options) {
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (options.no_input) {
        input[0] = open("/dev/null", O_RDONLY);
    } else if (pipe(input) != 0) {
        std::abort();
    }
    if (options.keep_output) {
        if (pipe(output) != 0) std::abort();
    } else {
        output[1] = open("/dev/null", O_WRONLY);
    }
    int errors[2] = {-1, -1};
    if (options.keep_errors && pipe(errors) != 0) std::abort();
    pid_t test = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        if (input[1] >= 0) close(input[1]);
        if (output[0] >= 0) close(output[0]);
        if (errors[0] >= 0) close(errors[0]);
        exec_program(options, input[0], output[1], errors[1], test);
    }
    close(input[0]);
    close(output[1]);
    if (errors[1] >= 0) close(errors[1]);
    output_fd_ = output[0];
    errors_fd_ = errors[0];
    if (input[1] >= 0) {
        write_all_input(input[1], options.input);
        close(input[1]);
    }
}

HeadlessProcess::~HeadlessProcess() {
    if (output_fd_ >= 0) close(output_fd_);
    if (errors_fd_ >= 0) close(errors_fd_);
    if (reaped_ || pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
}

void HeadlessProcess::kill(int signal) const {
    ::kill(pid_, signal);
}

namespace {

// Reads `fd` to its end and closes it; nothing when it is -1.
std::string read_to_end(int& fd) {
    std::string bytes;
    if (fd < 0) return bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(got));
    close(fd);
    fd = -1;
    return bytes;
}

}  // namespace

std::string HeadlessProcess::output() {
    return read_to_end(output_fd_);
}

std::string HeadlessProcess::errors() {
    return read_to_end(errors_fd_);
}

int HeadlessProcess::wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
}

std::optional<int> HeadlessProcess::wait_for(std::chrono::milliseconds timeout) {
    // The raw system call: glibc 2.36's <sys/pidfd.h> declares pidfd_open
    // without C linkage, so a C++ caller would link against a mangled name.
    int ended = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (ended >= 0) {
        pollfd readable = {ended, POLLIN, 0};
        int ready;
        while ((ready = poll(&readable, 1, static_cast<int>(timeout.count()))) < 0 &&
               errno == EINTR) {
        }
        close(ended);
        if (ready == 0) return std::nullopt;
    }
    return wait();
}

int exit_code(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace korval::testing
