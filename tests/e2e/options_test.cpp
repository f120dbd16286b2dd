// --help, --version and --check of the real binary, through pipes and in a
// terminal: they answer on standard output, touch no file and draw nothing.
// An argument that starts with "--" and is no option is refused; every other
// argument keeps the /C rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boot_process.h"
#include "start/check.h"
#include "start/command_line.h"
#include "support/headless_process.h"
#include "support/tmux_session.h"

namespace korval::e2e {
namespace {

const std::string configured =
    dos("\n[KORVAL]\nBBS_NAME = The Board\nNUMBER_ITEMS = 2\n"
        "ITEM_1_DESC = Start the BBS\nITEM_1_COMM = ./bbs.sh\n"
        "ITEM_2_DESC = Shell\nITEM_2_COMM = sh ; echo\n");
const std::string configured_check =
    "KORVAL.INI:8: ITEM_2_COMM is cut at the \";\": \"; echo\" is not read (a \";\" starts a "
    "comment)\n";

// What a folder holds: every name with its bytes and modification time.
std::string snapshot(const Folder& folder) {
    std::string all;
    for (const std::string& name : {std::string("KORVAL.INI"), std::string("KV.BAT")}) {
        struct stat info {};
        if (stat(folder.file(name).c_str(), &info) != 0) continue;
        all += name + " " + std::to_string(info.st_mtim.tv_sec) + "." +
               std::to_string(info.st_mtim.tv_nsec) + "\n" + read_file(folder.file(name));
    }
    return folder.listing() + "\n" + all;
}

// What a run of korval ARGS in `folder`, with no input, ends with and writes.
struct Streams {
    int exit_code = -1;
    std::string out;
    std::string err;
};

Streams run_with_streams(const Folder& folder, const std::vector<std::string>& args) {
    testing::HeadlessOptions options;
    options.binary = KORVAL_BINARY;
    options.folder = folder.path();
    options.args = args;
    options.no_input = true;
    options.keep_output = options.keep_errors = true;
    testing::HeadlessProcess korval(options);
    Streams streams;
    streams.out = korval.output();
    streams.err = korval.errors();
    streams.exit_code = testing::exit_code(korval.wait());
    return streams;
}

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    std::string output;
    int exit_code;
};

void PrintTo(const OptionCase& c, std::ostream* out) {
    *out << c.name;
}

class AnsweredOptions : public ::testing::TestWithParam<OptionCase> {};

// In an empty folder and in a configured one, with or without a KV.BAT.
TEST_P(AnsweredOptions, AnswerOnStandardOutputAndTouchNothing) {
    for (const std::string& ini : {std::string(), configured}) {
        Folder folder;
        if (!ini.empty()) {
            write_file(folder.file("KORVAL.INI"), ini);
            write_file(folder.file("KV.BAT"), batch_bytes("old"));
        }
        std::string before = snapshot(folder);
        Outcome outcome = run_headless(folder.path(), "1\r\x1b", GetParam().args);
        bool checked = GetParam().output.empty();
        std::string expected = !checked ? GetParam().output
                               : ini.empty()
                                   ? "KORVAL.INI: no such file: the first run will start\n"
                                   : configured_check;
        EXPECT_EQ(outcome.output, expected);
        EXPECT_EQ(outcome.exit_code, checked ? 1 : GetParam().exit_code);
        EXPECT_EQ(snapshot(folder), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pipe, AnsweredOptions,
    ::testing::Values(OptionCase{"help", {"--help"}, usage_text(), 0},
                      OptionCase{"h", {"-h"}, usage_text(), 0},
                      OptionCase{"version", {"--version"}, version_text(), 0},
                      OptionCase{"V", {"-V"}, version_text(), 0},
                      OptionCase{"help_beside_slash_c", {"/C", "--help"}, usage_text(), 0},
                      OptionCase{"check", {"--check"}, "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Check, FileWithNothingToSayExitsZero) {
    Folder folder;
    const std::string sample =
        dos("[KORVAL]\nBBS_NAME = The Board\nNUMBER_ITEMS = 1\nITEM_1_DESC = Start\n"
            "ITEM_1_COMM = ./bbs.sh\n");
    write_file(folder.file("KORVAL.INI"), sample);
    std::string before = snapshot(folder);
    Outcome outcome = run_headless(folder.path(), "", {"--check"}, /*no_input=*/true);
    EXPECT_EQ(outcome.output, "KORVAL.INI: 1 item, nothing to say\n");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(snapshot(folder), before);
}

// A KORVAL.INI that is a folder cannot be used: the start-up's exit code.
TEST(Check, FileThatCannotBeUsedExitsTwo) {
    Folder folder;
    ASSERT_EQ(mkdir(folder.file("KORVAL.INI").c_str(), 0755), 0);
    Outcome outcome = run_headless(folder.path(), "", {"--check"}, /*no_input=*/true);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(folder.listing(), "KORVAL.INI");
}

// --check FILE checks that file, wherever it is, and names it in its lines.
TEST(Check, NamedFileIsCheckedAndNamedInTheLines) {
    Folder board;
    Folder elsewhere;
    write_file(board.file("KORVAL.INI"), configured);
    std::string before = snapshot(board);
    std::string path = board.file("KORVAL.INI");
    Streams checked = run_with_streams(elsewhere, {"--check", path});
    std::string expected = configured_check;
    expected.replace(0, std::string("KORVAL.INI").size(), path);
    EXPECT_EQ(checked.out, expected);
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.exit_code, 1);
    EXPECT_EQ(snapshot(board), before);
    EXPECT_EQ(elsewhere.listing(), "");

    Streams missing = run_with_streams(elsewhere, {"--check", board.file("NONE.INI")});
    EXPECT_EQ(missing.out, board.file("NONE.INI") + ": no such file: the first run will start\n");
    EXPECT_EQ(missing.exit_code, 1);
    Streams folder = run_with_streams(elsewhere, {"--check", board.path()});
    EXPECT_EQ(folder.err.rfind("korval: " + board.path() + ": ", 0), 0u) << folder.err;
    EXPECT_EQ(folder.exit_code, 2);
    EXPECT_EQ(board.listing(), "KORVAL.INI");
    EXPECT_EQ(elsewhere.listing(), "");
}

// An argument that starts with "--" and is no option ends the run before
// anything is drawn or touched, with one line and code 2.
TEST(UnknownOption, IsRefusedAndTouchesNothing) {
    const std::vector<std::vector<std::string>> command_lines = {
        {"--chek"}, {"--HELP"}, {"--verbose"}, {"--check/C"}, {"/C", "--chek"}, {"--help", "--x"}};
    for (const std::vector<std::string>& args : command_lines) {
        Folder folder;
        write_file(folder.file("KORVAL.INI"), configured);
        write_file(folder.file("KV.BAT"), batch_bytes("old"));
        std::string before = snapshot(folder);
        Streams refused = run_with_streams(folder, args);
        std::string option = args.back();
        EXPECT_EQ(refused.err, "korval: unknown option " + option + " (korval --help lists them)\n")
            << option;
        EXPECT_EQ(refused.out, "") << option;
        EXPECT_EQ(refused.exit_code, 2) << option;
        EXPECT_EQ(snapshot(folder), before) << option;
    }
}

// Anything but the exact options keeps the /C rule: the editor runs, saves
// at ESC and writes no KV.BAT; without /C the boot road writes it.
struct DosRuleCase {
    const char* name;
    std::vector<std::string> args;
    bool editor;
};

void PrintTo(const DosRuleCase& c, std::ostream* out) {
    *out << c.name;
}

class DosRule : public ::testing::TestWithParam<DosRuleCase> {};

TEST_P(DosRule, SlashCAnywhereInAnyArgumentOpensTheEditor) {
    Folder folder;
    write_file(folder.file("KORVAL.INI"), configured);
    Outcome outcome = run_headless(folder.path(), "1", GetParam().args);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(file_exists(folder.file("KV.BAT")), !GetParam().editor);
}

INSTANTIATE_TEST_SUITE_P(Pipe, DosRule,
                         ::testing::Values(DosRuleCase{"inside_a_word", {"x/cy"}, true},
                                           DosRuleCase{
                                               "inside_a_single_dash_word", {"-x/cfg"}, true},
                                           DosRuleCase{"second_argument", {"-q", "/C"}, true},
                                           DosRuleCase{"single_dash_word", {"-verbose"}, false},
                                           DosRuleCase{"plain_word", {"verbose"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// In a terminal: the text lands in the pane as a plain program's output
// would, with no alternate screen, cursor change or mode change, and the
// folder stays as it was.
TEST(Terminal, OptionsDrawNothing) {
    for (const char* option : {"--help", "--version", "--check"}) {
        Folder folder;
        write_file(folder.file("KORVAL.INI"), configured);
        std::string before = snapshot(folder);
        TmuxOptions options;
        options.cwd = folder.path();
        TmuxSession tmux(std::string(KORVAL_BINARY) + " " + option, options);
        ASSERT_TRUE(tmux.ok()) << tmux.error();
        EXPECT_EQ(tmux.wait_for_exit(), std::string(option) == "--check" ? 1 : 0) << option;
        std::string expected = std::string(option) == "--help"      ? usage_text()
                               : std::string(option) == "--version" ? version_text()
                                                                    : configured_check;
        // The pane is 80 columns wide; the start of the first line is enough.
        std::string first_line = expected.substr(0, std::min<std::size_t>(expected.find('\n'), 60));
        std::string screen = tmux.capture_text();
        EXPECT_EQ(screen.substr(0, first_line.size()), first_line) << screen;
        EXPECT_EQ(screen.find("Make A Selection"), std::string::npos) << screen;
        EXPECT_FALSE(tmux.alternate_screen()) << option;
        EXPECT_TRUE(tmux.cursor_visible()) << option;
        termios modes{};
        ASSERT_TRUE(tmux.pane_termios(modes));
        EXPECT_TRUE((modes.c_lflag & ICANON) && (modes.c_lflag & ECHO)) << option;
        EXPECT_EQ(snapshot(folder), before) << option;
    }
}

}  // namespace
}  // namespace korval::e2e
