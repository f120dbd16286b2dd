// Which arguments korval answers before its roads run, and what it says.
#include "start/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korval::testing {
namespace {

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    Option option;
};

void PrintTo(const OptionCase& c, std::ostream* out) {
    *out << c.name;
}

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, OnlyExactArgumentsCount) {
    // argv holds plain char pointers, as main gets them, so the const is cast away;
    // requested_option must not write through them.
    std::vector<char*> argv{const_cast<char*>("korval")};
    // By reference: the pointers stored here must outlive the loop, and those into a copy would
    // dangle after each turn.
    for (const std::string& arg : GetParam().args) argv.push_back(const_cast<char*>(arg.c_str()));
    // No null pointer ends this argv, unlike main's, so the count alone says where the arguments
    // stop.
    EXPECT_EQ(requested_option(static_cast<int>(argv.size()), argv.data()), GetParam().option);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Options,
    ::testing::Values(OptionCase{"none", {}, Option::none},
                      OptionCase{"help", {"--help"}, Option::help},
                      OptionCase{"h", {"-h"}, Option::help},
                      OptionCase{"version", {"--version"}, Option::version},
                      OptionCase{"V", {"-V"}, Option::version},
                      OptionCase{"check", {"--check"}, Option::check},
                      OptionCase{"after_slash_c", {"/C", "--help"}, Option::help},
                      OptionCase{"first_one_counts", {"--version", "--help"}, Option::version},
                      OptionCase{"other_case", {"--HELP"}, Option::none},
                      OptionCase{"lower_v", {"-v"}, Option::none},
                      OptionCase{"inside_a_word", {"x--help"}, Option::none},
                      OptionCase{"slash_c_inside", {"--check/C"}, Option::none},
                      OptionCase{"program_path_not_searched", {}, Option::none}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Options, ProgramPathIsNotAnOption) {
    // With a count of 1, argv[0] is the sole entry: an option's exact text there must still give
    // none, so the search has to begin at index 1.
    char* argv[] = {const_cast<char*>("--help")};
    EXPECT_EQ(requested_option(1, argv), Option::none);
}

TEST(Texts, UsageNamesEveryOptionTheExitCodesAndTheManual) {
    std::string usage = usage_text();
    // Looks for each part anywhere in the text, so the layout may change, but dropping one of
    // these options or exit codes fails.
    for (const char* part : {"/C", "--check", "--help", "-h", "--version", "-V", "Exit codes: 0",
                             "1 KV.BAT", "2 KORVAL.INI", "korval(1)"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    EXPECT_EQ(usage.back(), '\n');
}

TEST(Texts, VersionIsTheBannersWithTheCopyright) {
    EXPECT_EQ(version_text().substr(0, version_text().find('\n')), "korval 1.0");
    EXPECT_NE(version_text().find("Copyright (c) 2026 the korval developers"), std::string::npos);
    EXPECT_NE(version_text().find("MIT licence"), std::string::npos);
}

}  // namespace
}  // namespace korval::testing
