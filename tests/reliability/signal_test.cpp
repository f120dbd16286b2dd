// The real binary in a real terminal (tmux) ended by every signal that ends
// a process, sent with kill during the countdown and in the editor, and
// resized while it runs.  After a signal the terminal is usable again:
// `stty -a` run right after it shows echo and icanon, the cursor is visible
// and the normal screen is back; the run ends with 128 + the signal (the
// faults kill it by the same signal), writes no KV.BAT and leaves
// KORVAL.INI as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "faulty_file_ops.h"
#include "road.h"
#include "support/menu_screen_text.h"
#include "support/tmux_session.h"
#include "terminal_run.h"

namespace korval::reliability {
namespace {

using std::chrono::milliseconds;

// Twelve configured items: neither road adds a key, so the file is
// byte-identical after a run that saved nothing.
std::string twelve_items() {
    std::string text = "\r\n[KORVAL]\r\nBBS_NAME = The Board\r\nNUMBER_ITEMS = 12\r\n";
    for (int n = 1; n <= 12; ++n) {
        text += "ITEM_" + std::to_string(n) + "_DESC = Item number " + std::to_string(n) + "\r\n";
        text += "ITEM_" + std::to_string(n) + "_COMM = run" + std::to_string(n) + ".sh\r\n";
    }
    return text;
}

struct Road {
    const char* name;
    const char* args;
    const char* shown;  // on the screen once the road waits for keys
};

const Road countdown_road{"countdown", "", "Make A Selection - Timeout Defaults to #1"};
const Road editor_road{"editor", " /C", "Pick An Option To Change!"};

std::unique_ptr<TmuxSession> start(const ScratchFolder& folder, const Road& road) {
    TerminalRunOptions options;
    options.args = road.args;
    return start_korval(folder, options);
}

// Sends `signal` once the road waits for keys: the run ends as `ended`
// says, the terminal given back and no file written.
void expect_ending_by(int signal, const Road& road, const std::string& ended,
                      const TmuxOptions& tmux_options = {}) {
    const char* name = sigabbrev_np(signal);  // none for the real-time signals
    std::string what =
        std::string(road.name) + ", " + (name ? name : "signal " + std::to_string(signal));
    ScratchFolder folder;
    write_file("KORVAL.INI", twelve_items());
    TerminalRunOptions options;
    options.args = road.args;
    options.tmux = tmux_options;
    std::unique_ptr<TmuxSession> tmux = start_korval(folder, options);
    ASSERT_TRUE(tmux->ok()) << tmux->error();
    ASSERT_TRUE(tmux->wait_for_text(road.shown)) << what << "\n" << tmux->capture_text();
    pid_t korval = tmux->find_process("korval");
    ASSERT_NE(korval, 0) << what;
    ASSERT_EQ(::kill(korval, signal), 0) << what;
    EXPECT_EQ(tmux->wait_for_exit(), 128 + signal) << what;
    EXPECT_EQ(ending(folder), ended) << what;
    std::string why;
    EXPECT_TRUE(terminal_given_back(folder, *tmux, why)) << what << ": " << why;
    EXPECT_EQ(read_file("KV.BAT"), absent_file) << what;
    EXPECT_EQ(read_file("KORVAL.INI"), twelve_items()) << what;
}

// Every signal whose default ends the process, SIGXFSZ aside: the run ends
// with 128 + the signal.
TEST(signals, end_the_run_and_give_the_terminal_back) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                       SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS, SIGTRAP, SIGPOLL})
        expect_ending_by(signal, countdown_road, "exit " + std::to_string(128 + signal));
    int first_real_time = SIGRTMIN;
    expect_ending_by(first_real_time, countdown_road, "exit " + std::to_string(128 + SIGRTMIN));
    for (int signal : {SIGTERM, SIGUSR1, SIGALRM})
        expect_ending_by(signal, editor_road, "exit " + std::to_string(128 + signal));
}

// SIGXFSZ is ignored, so that a file-size limit fails a write instead of
// ending the run; one sent by kill changes nothing either.
TEST(signals, xfsz_is_ignored) {
    ScratchFolder folder;
    write_file("KORVAL.INI", twelve_items());
    std::unique_ptr<TmuxSession> tmux = start(folder, countdown_road);
    ASSERT_TRUE(tmux->ok()) << tmux->error();
    ASSERT_TRUE(tmux->wait_for_text(countdown_road.shown)) << tmux->capture_text();
    pid_t korval = tmux->find_process("korval");
    ASSERT_NE(korval, 0);
    ASSERT_EQ(::kill(korval, SIGXFSZ), 0);
    tmux->send_keys({"Enter"});
    EXPECT_EQ(tmux->wait_for_exit(), 0);
    EXPECT_EQ(ending(folder), "exit 0");
    EXPECT_EQ(read_file("KV.BAT"),
              "@ECHO OFF\r\nREM *** Batch File Created By Korval Version 1.0!\r\nrun1.sh");
}

// The faults give the terminal back and then kill the process as the
// signal does by default.
TEST(signals, faults_give_the_terminal_back_and_kill_by_the_signal) {
    // A sanitized build would report these itself and exit with 1.
    TmuxOptions own_handlers;
    own_handlers.env = {{"ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"}};
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        expect_ending_by(signal, countdown_road, "signal " + std::to_string(signal), own_handlers);
    expect_ending_by(SIGSEGV, editor_road, "signal " + std::to_string(SIGSEGV), own_handlers);
}

// How a run ended, as the shell says it: "exit N" or "signal N".
std::string ending_of(int status) {
    return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                             : "signal " + std::to_string(WTERMSIG(status));
}

// SIGTERM and SIGHUP at random moments of short editor runs (headless, ESC
// at once): at the start, during the load, the save and the exit, and in a
// test build the leak check after it.  Every run ends at once: by the
// signal (128 + it, or killed by it before the handlers are set), or with 0
// when the signal came after the run's own ending.  A sanitizer build once
// hung for ever when the signal came during the leak check at exit.
TEST(signals, at_any_moment_end_the_run_at_once) {
    ScratchFolder folder;
    auto run_once = [&](int signal, std::chrono::nanoseconds after) {
        write_file("KORVAL.INI", twelve_items());
        Child child({folder.path(), {"/C"}, "\x1b"});
        std::this_thread::sleep_for(after);
        if (signal != 0) child.kill(signal);
        auto started = std::chrono::steady_clock::now();
        std::optional<int> status = child.wait_for(milliseconds(10000));
        EXPECT_EQ(read_file("KORVAL.INI"), twelve_items());
        return std::make_pair(status, std::chrono::steady_clock::now() - started);
    };
    std::chrono::nanoseconds span{};
    for (int i = 0; i < 3; ++i) span = std::max(span, run_once(0, {}).second);

    std::mt19937 random(20261225);
    std::uniform_int_distribution<long> delay_ns(0, span.count() * 3 / 2);
    std::map<std::string, int> endings;
    for (int run = 1; run <= 200; ++run) {
        int signal = run % 2 ? SIGTERM : SIGHUP;
        std::optional<int> status =
            run_once(signal, std::chrono::nanoseconds(delay_ns(random))).first;
        ASSERT_TRUE(status.has_value()) << "run " << run << " still runs 10 s after the signal";
        std::string ended = ending_of(*status);
        EXPECT_TRUE(ended == "exit 0" || ended == "exit " + std::to_string(128 + signal) ||
                    ended == "signal " + std::to_string(signal))
            << "run " << run << ": " << ended;
        ++endings[ended];
    }
    std::string counts;
    for (const auto& [ended, count] : endings) counts += " " + ended + ": " + std::to_string(count);
    std::printf("200 signals over %.0f ms runs:%s\n",
                std::chrono::duration<double, std::milli>(span).count(), counts.c_str());
    // The signals came both before and after the runs' ends.
    EXPECT_GT(endings["exit 0"], 0);
    EXPECT_GT(endings["exit 143"] + endings["exit 129"], 0);
}

// The two countdown boxes' number, or "" when they do not show the same
// two-character number.
std::string count_shown(const TmuxSession& tmux) {
    PaneScreen screen = tmux.capture();
    std::string left = screen.text(3, 3, 3, 4);
    std::string right = screen.text(3, 75, 3, 76);
    return left == right && left.size() == 3 ? left.substr(0, 2) : "";
}

// The screen with the countdown boxes' number blanked out.
std::string without_count(const std::string& text) {
    return testing::with_countdown(text, "##");
}

const std::vector<std::pair<int, int>> sizes = {{100, 30}, {40, 12}, {132, 43},
                                                {20, 5},   {81, 26}, {80, 25}};

// Resizing through larger and smaller terminals and back: no crash, the
// screen drawn again as it was, and no step of the count used up by it.
TEST(resize, during_the_countdown_redraws_and_keeps_the_count) {
    ScratchFolder folder;
    write_file("KORVAL.INI", twelve_items());
    std::unique_ptr<TmuxSession> tmux = start(folder, countdown_road);
    ASSERT_TRUE(tmux->ok()) << tmux->error();
    ASSERT_TRUE(tmux->wait_until([&] { return count_shown(*tmux) == "10"; }))
        << tmux->capture_text();
    auto shown_at = std::chrono::steady_clock::now();
    std::string before = without_count(tmux->capture_text());
    for (auto [width, height] : sizes) ASSERT_TRUE(tmux->resize(width, height));
    ASSERT_TRUE(tmux->wait_until([&] { return without_count(tmux->capture_text()) == before; },
                                 milliseconds(3000)))
        << tmux->capture_text();
    std::string count = count_shown(*tmux);
    // One step lasts 18 ticks, just under a second; give one step of slack.
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - shown_at).count();
    int lowest = 10 - static_cast<int>(seconds * 1193182 / 65536 / 18) - 1;
    ASSERT_FALSE(count.empty()) << tmux->capture_text();
    EXPECT_GE(std::stoi(count), lowest) << "after " << seconds << " s the boxes show " << count;
    tmux->send_keys({"Enter"});
    EXPECT_EQ(tmux->wait_for_exit(), 0);
    EXPECT_EQ(read_file("KV.BAT"),
              "@ECHO OFF\r\nREM *** Batch File Created By Korval Version 1.0!\r\nrun1.sh");
}

TEST(resize, in_the_editor_redraws_and_the_edit_goes_on) {
    ScratchFolder folder;
    write_file("KORVAL.INI", twelve_items());
    std::unique_ptr<TmuxSession> tmux = start(folder, editor_road);
    ASSERT_TRUE(tmux->ok()) << tmux->error();
    ASSERT_TRUE(tmux->wait_for_text(editor_road.shown)) << tmux->capture_text();
    std::string before = tmux->capture_text();
    for (auto [width, height] : sizes) ASSERT_TRUE(tmux->resize(width, height));
    ASSERT_TRUE(
        tmux->wait_until([&] { return tmux->capture_text() == before; }, milliseconds(3000)))
        << tmux->capture_text();
    tmux->send_text("2");
    tmux->send_keys({"Enter"});
    ASSERT_TRUE(tmux->wait_for_text("Enter Program Description #2")) << tmux->capture_text();
    tmux->resize(60, 20);
    tmux->resize(80, 25);
    tmux->send_text("Resized");
    tmux->send_keys({"Enter"});
    tmux->send_text("resized.sh");
    tmux->send_keys({"Enter", "Escape"});
    EXPECT_EQ(tmux->wait_for_exit(), 0);
    std::map<std::string, std::string> keys = keys_of(read_file("KORVAL.INI"));
    EXPECT_EQ(keys["ITEM_2_DESC"], "Resized");
    EXPECT_EQ(keys["ITEM_2_COMM"], "resized.sh");
    EXPECT_EQ(keys["ITEM_3_DESC"], "Item number 3");
}

}  // namespace
}  // namespace korval::reliability
