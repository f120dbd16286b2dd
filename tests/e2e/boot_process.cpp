#include "boot_process.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korval::e2e {

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

[[noreturn]] void exec_korval(const std::string& folder, const std::vector<std::string>& args,
                              int input_fd, int output_fd) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    dup2(input_fd, STDIN_FILENO);
    dup2(output_fd, STDOUT_FILENO);
    std::vector<std::string> words{KORVAL_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(KORVAL_BINARY, argv.data());
    _exit(127);
}

std::string read_all(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(got));
    return bytes;
}

}  // namespace

Outcome run_headless(const std::string& folder, const std::string& input,
                     const std::vector<std::string>& args, bool no_input) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) std::abort();
    int input_fd = no_input ? open("/dev/null", O_RDONLY) : to_child[0];
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(to_child[1]);
        close(from_child[0]);
        exec_korval(folder, args, input_fd, from_child[1]);
    }
    close(to_child[0]);
    close(from_child[1]);
    if (no_input) close(input_fd);
    // A child that exits before reading everything must not kill the test.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        ssize_t written = write(to_child[1], input.data(), input.size());
        (void)written;  // short when korval ended before reading it all
    }
    std::signal(SIGPIPE, previous);
    close(to_child[1]);
    Outcome outcome;
    outcome.output = read_all(from_child[0]);
    close(from_child[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    return outcome;
}

Folder::Folder() {
    char pattern[] = "/tmp/korval-e2e-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
}

Folder::~Folder() {
    nftw(path_.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool file_exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

}  // namespace korval::e2e
