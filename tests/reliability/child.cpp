#include "child.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace korval::reliability {

namespace {

[[noreturn]] void exec_korval(const ChildOptions& options, int input_fd) {
    if (::chdir(options.folder.c_str()) != 0) ::_exit(126);
    ::dup2(input_fd, STDIN_FILENO);
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, STDOUT_FILENO);
    if (options.file_size_limit >= 0) {
        rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                     static_cast<rlim_t>(options.file_size_limit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // A write past the limit then fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
    }
    std::vector<std::string> words{KORVAL_BINARY};
    words.insert(words.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(KORVAL_BINARY, argv.data());
    ::_exit(127);
}

}  // namespace

Child::Child(const ChildOptions& options) {
    int input[2];
    if (::pipe(input) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(input[1]);
        exec_korval(options, input[0]);
    }
    ::close(input[0]);
    // A child that ends before reading everything must not end the test.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    ssize_t written = ::write(input[1], options.input.data(), options.input.size());
    (void)written;  // the input is small: a pipe takes it whole
    std::signal(SIGPIPE, previous);
    ::close(input[1]);
}

Child::~Child() {
    if (reaped_ || pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
}

void Child::kill(int signal) const {
    ::kill(pid_, signal);
}

int Child::wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
}

int run_child(const ChildOptions& options) {
    Child child(options);
    int status = child.wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace korval::reliability
