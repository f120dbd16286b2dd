// korval-loop with a stand-in korval that acts out one exit code and one
// KV.BAT per round: which commands run, and how the loop stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "contrib/loop_rig.h"
#include "support/headless_process.h"
#include "support/test_files.h"

namespace korval::contrib {
namespace {

// Round N does what line N of ROUNDS says: "write COMMAND" writes KV.BAT
// for COMMAND and exits 0, "exit N" says so on stderr and exits N, and
// "none" exits 0 with no KV.BAT, as a first run does.
const std::string stand_in =
    "#!/bin/sh\n"
    "round=$(( $(cat ROUNDS.done 2>/dev/null || echo 0) + 1 ))\n"
    "echo $round > ROUNDS.done\n"
    "action=$(sed -n \"${round}p\" ROUNDS)\n"
    "case $action in\n"
    "write*) printf '@ECHO OFF\\r\\nREM *** Batch File Created By Korval Version 1.0!\\r\\n%s'"
    " \"${action#write }\" > KV.BAT ;;\n"
    "exit*) echo \"korval: stand-in ends with ${action#exit }\" >&2; exit \"${action#exit }\" ;;\n"
    "esac\n";

// Runs the loop with no input to its end, through `runner` (a program and
// its arguments that run the rest, as another user) when given; the exit
// code and what it wrote on standard output and error.
std::pair<int, std::string> run_loop(const LoopRig& rig, std::vector<std::string> runner = {}) {
    runner.insert(runner.end(), {"/bin/sh", "-c", rig.loop_command() + " 2>&1"});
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

struct LoopCase {
    const char* name;
    std::vector<std::string> rounds;
    std::string stale_command;  // planted in KV.BAT before the loop starts; empty for none
    std::string ran;            // what the commands wrote into ran.txt
    int exit_code;
    std::string message;  // the loop's last line on stderr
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
    if (!c.stale_command.empty())
        testing::write_file(rig.board_file("KV.BAT"), testing::batch_bytes(c.stale_command));

    auto [exit_code, output] = run_loop(rig);

    EXPECT_EQ(exit_code, c.exit_code) << output;
    EXPECT_EQ(ran(rig), c.ran);
    EXPECT_EQ(testing::read_file(rig.board_file("ROUNDS.done")),
              std::to_string(c.rounds.size()) + "\n");
    std::string last_exit = c.rounds.back().substr(5);
    EXPECT_EQ(output,
              "korval: stand-in ends with " + last_exit + "\nkorval-loop: " + c.message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Rounds, LoopWithStandIn,
    ::testing::Values(LoopCase{"commands_in_turn_empty_and_none_skipped",
                               {"write echo A >> ran.txt", "none", "write ",
                                "write echo B >> ran.txt", "exit 2"},
                               "",
                               "A\nB\n",
                               2,
                               "KORVAL.INI cannot be used or saved (exit code 2); stopping"},
                      LoopCase{"stale_batch_file_never_runs",
                               {"none", "exit 1"},
                               "echo STALE >> ran.txt",
                               "",
                               1,
                               "korval could not write KV.BAT (exit code 1); stopping"},
                      LoopCase{"other_exit_code_passed_on",
                               {"write echo A >> ran.txt", "exit 130"},
                               "",
                               "A\n",
                               130,
                               "korval ended with exit code 130; stopping"}),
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

}  // namespace
}  // namespace korval::contrib
