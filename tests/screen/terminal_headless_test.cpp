// kit_demo without a terminal (standard input and output are pipes): keys
// are bytes, waits run out after the end of input, signals end the run,
// and nothing is ever written to standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "terminal_test_support.h"

namespace korval {
namespace {

struct Finished {
    int status = -1;  // as a shell reports it: 128 + N after signal N
    std::string out;  // what reached standard output
};

// Runs kit_demo with `input` written to its standard input, which is then
// closed unless keep_input_open; `meanwhile` runs with its pid while it
// runs; `locale` is its LC_ALL.  Gives up (and kills it) after 20 seconds.
Finished run_headless(const DemoLog& log, const std::vector<std::string>& steps,
                      const std::string& input, bool keep_input_open = false,
                      const std::function<void(pid_t)>& meanwhile = {}, const char* locale = "C") {
    Finished finished;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return finished;
    std::vector<std::string> args = {KIT_DEMO, log.path()};
    args.insert(args.end(), steps.begin(), steps.end());
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        setenv("LC_ALL", locale, 1);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0)
        ADD_FAILURE() << "cannot write input";
    if (!keep_input_open) close(in[1]);
    if (meanwhile) meanwhile(pid);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pollfd output = {out[0], POLLIN, 0};
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "kit_demo did not end";
            kill(pid, SIGKILL);
            break;
        }
        if (poll(&output, 1, 100) <= 0) continue;
        char buffer[256];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        finished.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (keep_input_open) close(in[1]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    finished.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return finished;
}

TEST(Headless, KeysAreBytesAndWaitsRunOutOnceTheInputEnds) {
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    // In a UTF-8 locale: e acute in its two bytes, then a byte that is no
    // UTF-8 and a NUL.
    const std::string input("a\r\n\x1b\x08\x7f\xc3\xa9\xff\x00x", 11);
    // Nothing waiting is discarded and a pause reads nothing; then the ten
    // keys; then the end of input.
    Finished run =
        run_headless(log,
                     {"draw", "discard", "pause:20", "read", "read", "read", "read", "read", "read",
                      "read", "read", "read", "wait:5", "read", "read:250", "cpu"},
                     input, false, {}, "C.UTF-8");

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "") << "nothing may reach standard output";
    std::vector<std::string> keys = log.keys();
    ASSERT_EQ(keys.size(), 12u);
    const char* const expected[] = {"key 97", "key 13",  "key 13", "key 27", "key 8",
                                    "key 8",  "key 233", "key 0",  "key 0"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(keys[i], expected[i]) << "key " << i;
    EXPECT_EQ(keys[9].substr(0, 8), "key 120 ") << "waitkeyt keeps what the pipe holds";
    EXPECT_EQ(keys[10], "key 27") << "no deadline after the end of input";
    long long waited_ms = 0;
    ASSERT_EQ(std::sscanf(keys[11].c_str(), "key -1 ms %lld", &waited_ms), 1) << keys[11];
    EXPECT_GE(waited_ms, 250);
    EXPECT_TRUE(log.has("> cpu"));
}

// A signal and the wait it comes in: a key wait, a countdown step, a pause.
struct SignalCase {
    int signal;
    const char* wait;
};

const SignalCase signal_cases[] = {
    {SIGTERM, "read"}, {SIGHUP, "wait:1000"}, {SIGINT, "pause:30000"}, {SIGQUIT, "read"}};

class HeadlessSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(HeadlessSignalTest, EndsTheWaitWithItsStatus) {
    const SignalCase& c = GetParam();
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    // The input stays open and empty: the first wait times out, the second
    // would last long after the signal.
    std::string wait_step = std::string("> ") + c.wait;
    Finished run = run_headless(log, {"draw", "read:100", c.wait}, "", true, [&](pid_t pid) {
        ASSERT_TRUE(log.wait_for(wait_step));
        kill(pid, c.signal);
    });

    EXPECT_EQ(run.status, 128 + c.signal);
    EXPECT_EQ(run.out, "");
    std::vector<std::string> lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].substr(0, 7), "key -1 ") << "the first wait timed out";
    EXPECT_EQ(lines.back(), wait_step) << "the wait did not end otherwise";
}

INSTANTIATE_TEST_SUITE_P(Signals, HeadlessSignalTest, ::testing::ValuesIn(signal_cases),
                         [](const auto& info) {
                             std::string wait = info.param.wait;
                             return std::string(sigabbrev_np(info.param.signal)) + "_" +
                                    wait.substr(0, wait.find(':'));
                         });

}  // namespace
}  // namespace korval
