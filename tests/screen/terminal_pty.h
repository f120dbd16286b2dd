// A command on a pseudo-terminal of the test's own, for the tests that look
// at the very bytes a program writes to its terminal: the modes it sets and
// gives back, the sequences a description leads to.  The child runs in a
// session of its own with the pty as its terminal; the destructor kills it
// (SIGKILL to its process group) if it still runs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korval {

struct PtyOptions {
    std::string term = "xterm-256color";
    std::string lang = "C.UTF-8";
    speed_t speed = B38400;  // the pty's speed, as stty sets it
    // Further variables for the child (TERMINFO...).
    std::vector<std::pair<std::string, std::string>> env;
};

class PtyProcess {
   public:
    // Runs `argv` (argv[0] a path) on a new 80 x 25 pty.
    PtyProcess(const std::vector<std::string>& argv, const PtyOptions& options) {
        winsize size = {25, 80, 0, 0};
        // A shell's cooked modes.
        termios modes = {};
        modes.c_iflag = ICRNL | IXON;
        modes.c_oflag = OPOST | ONLCR;
        modes.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
        modes.c_cflag = CS8 | CREAD;
        modes.c_cc[VMIN] = 1;
        cfsetispeed(&modes, options.speed);
        cfsetospeed(&modes, options.speed);
        pid_ = forkpty(&master_, nullptr, &modes, &size);
        if (pid_ == 0) {
            setenv("TERM", options.term.c_str(), 1);
            setenv("LANG", options.lang.c_str(), 1);
            unsetenv("LC_ALL");
            unsetenv("LC_CTYPE");
            unsetenv("TMUX");  // the tests' own terminal is not the child's
            for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> args;
            for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~PtyProcess() {
        if (pid_ > 0 && !status_) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    bool ok() const { return pid_ > 0 && master_ >= 0; }
    pid_t pid() const { return pid_; }

    // Reads what the program writes until `condition` holds for all of it
    // so far, or `timeout`; true when it held.
    template <typename Condition>
    bool read_until(Condition condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition(output_)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd in = {master_, POLLIN, 0};
            if (poll(&in, 1, static_cast<int>(left.count())) <= 0) continue;
            char bytes[4096];
            ssize_t n = read(master_, bytes, sizeof bytes);
            if (n <= 0) return condition(output_);  // the child is gone
            output_.append(bytes, static_cast<std::size_t>(n));
        }
        return true;
    }
    // Everything read so far.
    const std::string& output() const { return output_; }

    void type(const std::string& bytes) {
        ssize_t written = write(master_, bytes.data(), bytes.size());
        (void)written;
    }
    // The pty's modes now.
    bool modes(termios& out) const { return tcgetattr(master_, &out) == 0; }

    // Reads the rest of the output and waits for the end: the exit code, or
    // nullopt when the child did not exit within `timeout`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            read_until([](const std::string&) { return false; }, std::chrono::milliseconds(20));
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                read_until([](const std::string&) { return false; }, std::chrono::milliseconds(50));
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return std::nullopt;
    }

   private:
    pid_t pid_ = -1;
    int master_ = -1;
    std::optional<int> status_;
    std::string output_;
};

// Terminal descriptions of the test's own, compiled with tic into a
// folder that TERMINFO names; removed with the folder afterwards.
class TerminfoFolder {
   public:
    TerminfoFolder() {
        char name[] = "/tmp/korval-terminfo-XXXXXX";
        if (mkdtemp(name)) path_ = name;
    }
    ~TerminfoFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TerminfoFolder(const TerminfoFolder&) = delete;
    TerminfoFolder& operator=(const TerminfoFolder&) = delete;

    // Compiles `source` (terminfo source, one or more descriptions);
    // true when tic took it.
    bool compile(const std::string& source) const {
        std::string file = path_ + "/source.ti";
        std::ofstream(file) << source;
        std::string command = "tic -x -o " + path_ + " " + file + " 2>/dev/null";
        return !path_.empty() && std::system(command.c_str()) == 0;
    }
    const std::string& path() const { return path_; }

   private:
    std::string path_;
};

}  // namespace korval
