// korval-loop with a stand-in korval that acts out one exit code and one
// KV.BAT per round: which commands run, how a failed one is named, how the
// loop stops, what it logs, and how SIGTERM and SIGHUP end it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "contrib/loop_rig.h"
#include "support/headless_process.h"
#include "support/test_files.h"

namespace korval::contrib {
namespace {

// Round N does what line N of ROUNDS says: "write COMMAND" writes KV.BAT
// for COMMAND and exits 0, "exit N" says so on stderr and exits N, and
// "none" exits 0 with no KV.BAT, as a first run does.  Where there is no
// ROUNDS (the scratch folder in which the loop looks for a failed
// command's item) it acts as the boot menu does on a typed digit: it reads
// the digit and writes that item's command from KORVAL.INI.
const std::string stand_in =
    "#!/bin/sh\n"
    "header='@ECHO OFF\\r\\nREM *** Batch File Created By Korval Version 1.0!\\r\\n'\n"
    "if [ ! -f ROUNDS ]; then\n"
    "    digit=$(dd bs=1 count=1 2>/dev/null)\n"
    "    command=$(sed -n \"s/^ITEM_${digit}_COMM = //p\" KORVAL.INI)\n"
    "    [ -z \"$command\" ] || printf \"$header%s\" \"$command\" > KV.BAT\n"
    "    exit 0\n"
    "fi\n"
    "round=$(( $(cat ROUNDS.done 2>/dev/null || echo 0) + 1 ))\n"
    "echo $round > ROUNDS.done\n"
    "action=$(sed -n \"${round}p\" ROUNDS)\n"
    "case $action in\n"
    "write*) printf \"$header%s\" \"${action#write }\" > KV.BAT ;;\n"
    "exit*) echo \"korval: stand-in ends with ${action#exit }\" >&2; exit \"${action#exit }\" ;;\n"
    "esac\n";

// Runs `command` (a /bin/sh command line) in the board folder with no input
// to its end, through `runner` (a program and its arguments that run the
// rest, as another user) when given; the exit code and what it wrote on
// standard output.
std::pair<int, std::string> run_in_board(const LoopRig& rig, const std::string& command,
                                         std::vector<std::string> runner = {}) {
    runner.insert(runner.end(), {"/bin/sh", "-c", command});
    testing::HeadlessOptions options;
    options.binary = runner.front();
    options.args.assign(runner.begin() + 1, runner.end());
    options.folder = rig.board().path();
    options.no_input = true;
    options.keep_output = true;
    testing::HeadlessProcess loop(options);
    std::string output = loop.output();
    return {testing::exit_code(loop.wait()), output};
}

// The loop on the board folder, a failed command's wait cut to nothing;
// what it wrote on standard output and error.
std::pair<int, std::string> run_loop(const LoopRig& rig, std::vector<std::string> runner = {}) {
    return run_in_board(rig, "KORVAL_LOOP_WAIT=0 " + rig.loop_command() + " 2>&1",
                        std::move(runner));
}

struct LoopCase {
    const char* name;
    std::string ini;  // KORVAL.INI as the stand-in reads it; empty for none
    std::vector<std::string> rounds;
    std::string stale_command;  // planted in KV.BAT before the loop starts; empty for none
    std::string ran;            // what the commands wrote into ran.txt
    int exit_code;
    std::string output;          // the loop's and the commands' standard output and error
    std::size_t rounds_run = 0;  // of `rounds`; 0 for all of them
};

void PrintTo(const LoopCase& c, std::ostream* out) {
    *out << c.name;
}

class LoopWithStandIn : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopWithStandIn, RunsTheChosenCommandsAndStopsOnFailure) {
    const LoopCase& c = GetParam();
    LoopRig rig;
    rig.use_stand_in(stand_in);
    std::string rounds;
    for (const std::string& round : c.rounds) rounds += round + "\n";
    testing::write_file(rig.board_file("ROUNDS"), rounds);
    if (!c.ini.empty()) testing::write_file(rig.board_file("KORVAL.INI"), c.ini);
    if (!c.stale_command.empty())
        testing::write_file(rig.board_file("KV.BAT"), testing::batch_bytes(c.stale_command));

    auto [exit_code, output] = run_loop(rig);

    EXPECT_EQ(exit_code, c.exit_code) << output;
    EXPECT_EQ(ran(rig), c.ran);
    EXPECT_EQ(testing::read_file(rig.board_file("ROUNDS.done")),
              std::to_string(c.rounds_run ? c.rounds_run : c.rounds.size()) + "\n");
    EXPECT_EQ(output, c.output);
}

const std::string stops_on_2 =
    "korval: stand-in ends with 2\n"
    "korval-loop: KORVAL.INI cannot be used or saved (exit code 2); stopping\n";

INSTANTIATE_TEST_SUITE_P(
    Rounds, LoopWithStandIn,
    ::testing::Values(
        LoopCase{"commands_in_turn_empty_and_none_skipped",
                 "",
                 {"write echo A >> ran.txt", "none", "write ", "write echo B >> ran.txt", "exit 2"},
                 "",
                 "A\nB\n",
                 2,
                 stops_on_2},
        LoopCase{"stale_batch_file_never_runs",
                 "",
                 {"none", "exit 1"},
                 "echo STALE >> ran.txt",
                 "",
                 1,
                 "korval: stand-in ends with 1\n"
                 "korval-loop: korval could not write KV.BAT (exit code 1); stopping\n"},
        LoopCase{"other_exit_code_passed_on",
                 "",
                 {"write echo A >> ran.txt", "exit 130"},
                 "",
                 "A\n",
                 130,
                 "korval: stand-in ends with 130\n"
                 "korval-loop: korval ended with exit code 130; stopping\n"},
        LoopCase{"failed_command_named_and_the_loop_goes_on",
                 "ITEM_1_COMM = echo A >> ran.txt\nITEM_2_COMM = exit 3\n",
                 {"write exit 3", "write echo A >> ran.txt", "exit 2"},
                 "",
                 "A\n",
                 2,
                 "korval-loop: item 2 (exit 3) ended with exit status 3\n" + stops_on_2},
        LoopCase{"items_with_the_same_command_all_named",
                 "ITEM_1_COMM = exit 4\nITEM_2_COMM = true\nITEM_3_COMM = exit 4\n",
                 {"write exit 4", "exit 2"},
                 "",
                 "",
                 2,
                 "korval-loop: item 1 or 3 (exit 4) ended with exit status 4\n" + stops_on_2},
        LoopCase{"command_of_no_item_left_unnamed",
                 "ITEM_1_COMM = exit 4\n",
                 {"write exit 5", "exit 2"},
                 "",
                 "",
                 2,
                 "korval-loop: the chosen item (exit 5) ended with exit status 5\n" + stops_on_2},
        LoopCase{"no_korval_ini_leaves_it_unnamed",
                 "",
                 {"write exit 5", "exit 2"},
                 "",
                 "",
                 2,
                 "korval-loop: the chosen item (exit 5) ended with exit status 5\n" + stops_on_2},
        // The sysop's way out: an item whose command ends with 99.
        LoopCase{"status_99_stops_the_loop_with_0",
                 "ITEM_1_COMM = echo A >> ran.txt\nITEM_9_COMM = exit 99\n",
                 {"write echo A >> ran.txt", "write exit 99", "exit 2"},
                 "",
                 "A\n",
                 0,
                 "korval-loop: item 9 (exit 99) ended with exit status 99; stopping\n",
                 2},
        // The item is named from the KORVAL.INI korval read, found before
        // the command changes it.
        LoopCase{"command_that_changes_korval_ini_still_named",
                 "ITEM_1_COMM = echo >> KORVAL.INI && exit 6\n",
                 {"write echo >> KORVAL.INI && exit 6", "exit 2"},
                 "",
                 "",
                 2,
                 "korval-loop: item 1 (echo >> KORVAL.INI && exit 6) ended with exit status 6\n" +
                     stops_on_2}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// A KV.BAT the loop's user cannot remove (the folder is not theirs): the
// loop stops before korval runs, and the old command never runs.  Either
// would say so on the output: as that user neither can write a file here.
TEST(LoopWithStaleBatchFile, StopsWhenItCannotRemoveIt) {
    if (geteuid() != 0) GTEST_SKIP() << "runs the loop as another user, which needs root";
    LoopRig rig;
    rig.use_stand_in(stand_in);
    rig.open_to_all();
    testing::write_file(rig.board_file("ROUNDS"), "write echo A >> ran.txt\n");
    testing::write_file(rig.board_file("KV.BAT"), testing::batch_bytes("echo STALE >> ran.txt"));

    auto [exit_code, output] =
        run_loop(rig, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});

    EXPECT_EQ(exit_code, 1) << output;
    EXPECT_EQ(output, "korval-loop: cannot remove the KV.BAT left from before; stopping\n");
    EXPECT_EQ(ran(rig), "");
}

// --help and -h print the usage on standard output and end there: korval
// (a stand-in that would leave a file) never runs, and the board folder,
// the current one, stays empty.
TEST(LoopHelp, PrintsTheUsageAndTouchesNothing) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        LoopRig rig;
        rig.use_stand_in("#!/bin/sh\ntouch KORVAL.RAN\n");

        auto [exit_code, output] =
            run_in_board(rig, rig.loop_program() + " " + option + " 2>/dev/null");

        EXPECT_EQ(exit_code, 0) << output;
        EXPECT_EQ(output.rfind("usage: korval-loop [FOLDER]\n", 0), 0u) << output;
        EXPECT_NE(output.find("korval-loop(1)"), std::string::npos) << output;
        EXPECT_TRUE(std::filesystem::is_empty(rig.board().path()));
    }
}

// Seconds in the log vary with the machine: "after 3 s" reads "after N s".
std::string any_duration(const std::string& log) {
    return std::regex_replace(log, std::regex("after [0-9]+ s"), "after N s");
}

// The log of a few rounds, without a word of it on the loop's output:
// through logger, and through the journal's stream that a unit hands the
// loop as standard error (JOURNAL_STREAM names it), which then sends
// standard error to the terminal.
TEST(LoopLog, RecordsEachRoundAndTheStopAndNothingOfItOnTheOutput) {
    const std::string ini = "ITEM_1_COMM = echo A >> ran.txt\nITEM_2_COMM = exit 3\n";
    const std::string rounds = "write exit 3\nwrite echo A >> ran.txt\nnone\nexit 2\n";
    const std::string output =
        "korval-loop: item 2 (exit 3) ended with exit status 3\n" + stops_on_2;
    const std::vector<std::pair<std::string, std::string>> logged = {
        {"info", "started in BOARD"},
        {"info", "item 2 (exit 3) started"},
        {"info", "item 2 (exit 3) ended with exit status 3 after N s"},
        {"info", "item 1 (echo A >> ran.txt) started"},
        {"info", "item 1 (echo A >> ran.txt) ended with exit status 0 after N s"},
        {"info", "no command chosen"},
        {"warning", "KORVAL.INI cannot be used or saved (exit code 2); stopping"},
    };
    for (bool journal : {false, true}) {
        SCOPED_TRACE(journal ? "journal" : "logger");
        LoopRig rig;
        rig.use_stand_in(stand_in);
        testing::write_file(rig.board_file("ROUNDS"), rounds);
        testing::write_file(rig.board_file("KORVAL.INI"), ini);
        std::string stream = rig.bin_file("journal.txt");
        std::string command = "KORVAL_LOOP_WAIT=0 " + rig.loop_command();
        if (journal) {
            command = "exec 2>'" + stream + "'; JOURNAL_STREAM=$(stat -L -c %d:%i '" + stream +
                      "') " + command;
        } else {
            command += " 2>&1";
        }

        auto [exit_code, seen] = run_in_board(rig, command);

        EXPECT_EQ(exit_code, 2) << seen;
        EXPECT_EQ(seen, output);
        EXPECT_EQ(ran(rig), "A\n");
        std::string board = std::filesystem::canonical(rig.board().path()).string();
        std::string expected;
        for (const auto& [priority, text] : logged) {
            std::string line = std::regex_replace(text, std::regex("BOARD"), board);
            const char* level = priority == "info" ? "6" : "4";
            expected += journal ? "<" + std::string(level) + ">" + line + "\n"
                                : "user." + priority + " korval-loop: " + line + "\n";
        }
        EXPECT_EQ(any_duration(journal ? testing::read_file(stream) : rig.logged()), expected);
        EXPECT_EQ(journal ? rig.logged() : testing::read_file(stream), "");
    }
}

TEST(LoopLog, TellsHowLongTheCommandRan) {
    LoopRig rig;
    rig.use_stand_in(stand_in);
    testing::write_file(rig.board_file("ROUNDS"), "write sleep 2\nexit 2\n");
    run_loop(rig);
    std::smatch took;
    std::string log = rig.logged();
    ASSERT_TRUE(std::regex_search(log, took,
                                  std::regex("\\(sleep 2\\) ended with exit status 0 "
                                             "after ([0-9]+) s")))
        << log;
    EXPECT_GE(std::stoi(took[1]), 2);
    EXPECT_LE(std::stoi(took[1]), 4);
}

// Waits up to ten seconds for `path` to exist.
bool wait_for_file(const std::string& path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!testing::file_exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The loop started on its own (not under a shell), so that a signal sent
// to its process reaches it alone, as a hang-up of its line does.
std::unique_ptr<testing::HeadlessProcess> start_loop_alone(const LoopRig& rig) {
    testing::HeadlessOptions options;
    options.binary = "/bin/sh";
    // env takes the command line's PATH= and runs the loop in its own place.
    options.args = {"-c", "exec env " + rig.loop_command()};
    options.folder = rig.board().path();
    options.no_input = true;
    return std::make_unique<testing::HeadlessProcess>(options);
}

// A stand-in korval that takes a second to give the terminal back after
// SIGTERM or SIGHUP, as korval does on a slow line, and then ends by the
// exit code korval has for that signal.
const std::string slow_to_leave =
    "#!/bin/sh\n"
    "leave() { sleep 1; echo \"$1\" > LEFT; kill $sleeper; exit \"$1\"; }\n"
    "trap 'leave 143' TERM\n"
    "trap 'leave 129' HUP\n"
    "echo > UP\n"
    "sleep 30 &\n"
    "sleeper=$!\n"
    "wait $sleeper\n";

struct StopSignal {
    int signal;
    const char* name;
    int korval_code;
};

void PrintTo(const StopSignal& s, std::ostream* out) {
    *out << s.name;
}

// Starts the loop alone, sends it `signal` once UP is there, and checks
// that the loop then ends by that signal.
void expect_the_signal_ends_the_loop(const LoopRig& rig, int signal) {
    auto loop = start_loop_alone(rig);
    ASSERT_TRUE(wait_for_file(rig.board_file("UP")));

    loop->kill(signal);
    auto status = loop->wait_for(std::chrono::seconds(10));

    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
}

class LoopStopSignal : public ::testing::TestWithParam<StopSignal> {};

// The signal reaches the loop alone: the loop passes it on to korval, waits
// until korval has ended (LEFT is there), and then ends by that signal.
TEST_P(LoopStopSignal, IsPassedOnToKorvalAndTheLoopEndsAfterIt) {
    const StopSignal& s = GetParam();
    LoopRig rig;
    rig.use_stand_in(slow_to_leave);
    ASSERT_NO_FATAL_FAILURE(expect_the_signal_ends_the_loop(rig, s.signal));
    EXPECT_EQ(testing::read_file(rig.board_file("LEFT")), std::to_string(s.korval_code) + "\n");
    EXPECT_NE(
        rig.logged().find("user.notice korval-loop: stopping on SIG" + std::string(s.name) +
                          " (korval ended with exit code " + std::to_string(s.korval_code) + ")\n"),
        std::string::npos)
        << rig.logged();
}

// While a command runs, the signal is the command's own business (systemd
// and the terminal send it there): the loop ends once it has, and starts
// no other round.
TEST_P(LoopStopSignal, DuringACommandEndsTheLoopAfterIt) {
    const StopSignal& s = GetParam();
    LoopRig rig;
    rig.use_stand_in(stand_in);
    testing::write_file(rig.board_file("ROUNDS"),
                        "write echo > UP; sleep 1; echo > DONE\nwrite echo > AGAIN\n");
    ASSERT_NO_FATAL_FAILURE(expect_the_signal_ends_the_loop(rig, s.signal));
    EXPECT_TRUE(testing::file_exists(rig.board_file("DONE")));
    EXPECT_FALSE(testing::file_exists(rig.board_file("AGAIN")));
    EXPECT_EQ(testing::read_file(rig.board_file("ROUNDS.done")), "1\n");
    EXPECT_NE(
        rig.logged().find("user.notice korval-loop: stopping on SIG" + std::string(s.name) + "\n"),
        std::string::npos)
        << rig.logged();
}

INSTANTIATE_TEST_SUITE_P(Signals, LoopStopSignal,
                         ::testing::Values(StopSignal{SIGTERM, "TERM", 143},
                                           StopSignal{SIGHUP, "HUP", 129}),
                         [](const ::testing::TestParamInfo<StopSignal>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace korval::contrib
