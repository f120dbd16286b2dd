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
    // Null where the request carries no text, as for --check without a file. "-h" after --check is
    // not taken for its file, and "--x.ini" there makes the request an unknown option.
    const char* argument = nullptr;  // the file of --check, the unknown option
};

void PrintTo(const OptionCase& c, std::ostream* out) {
    *out << c.name;
}

// These tests run as Arguments/Options, so the plain TEST that also uses the name Options is a
// suite apart, without this fixture.
class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, OnlyExactArgumentsCount) {
    std::vector<char*> argv{const_cast<char*>("korval")};
    // The strings are taken by reference because argv keeps pointers into them: a copy would be
    // gone after its round of the loop.
    for (const std::string& arg : GetParam().args) argv.push_back(const_cast<char*>(arg.c_str()));
    OptionRequest request = requested_option(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(request.option, GetParam().option);
    // EXPECT_STREQ takes two null pointers as equal and null as different from "", so an empty
    // argument does not pass for a missing one.
    EXPECT_STREQ(request.argument, GetParam().argument);
}

// An unknown word with two dashes wins wherever it stands; otherwise the first known option
// counts, and other words are passed over.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Options,
    ::testing::Values(
        OptionCase{"none", {}, Option::none}, OptionCase{"help", {"--help"}, Option::help},
        OptionCase{"h", {"-h"}, Option::help},
        OptionCase{"version", {"--version"}, Option::version},
        OptionCase{"V", {"-V"}, Option::version}, OptionCase{"check", {"--check"}, Option::check},
        OptionCase{"check_a_file",
                   {"--check", "/var/lib/korval/tty1/KORVAL.INI", "x"},
                   Option::check,
                   "/var/lib/korval/tty1/KORVAL.INI"},
        OptionCase{"check_before_another_option", {"--check", "-h"}, Option::check},
        OptionCase{"after_slash_c", {"/C", "--help"}, Option::help},
        OptionCase{"first_one_counts", {"--version", "--help"}, Option::version},
        OptionCase{"single_dash_words_are_no_options", {"-v", "-x/cfg"}, Option::none},
        OptionCase{"inside_a_word", {"x--help"}, Option::none},
        OptionCase{"misspelled", {"--chek"}, Option::unknown, "--chek"},
        OptionCase{"other_case", {"--HELP"}, Option::unknown, "--HELP"},
        OptionCase{"slash_c_inside", {"--check/C"}, Option::unknown, "--check/C"},
        OptionCase{
            "unknown_wins_over_a_known_one", {"--help", "--verbose"}, Option::unknown, "--verbose"},
        OptionCase{
            "file_that_looks_like_an_option", {"--check", "--x.ini"}, Option::unknown, "--x.ini"},
        OptionCase{"double_dash_alone", {"--"}, Option::unknown, "--"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Options, ProgramPathIsNotAnOption) {
    // The program's path is spelled like an option here, so a search that began at index 0 would
    // answer help.
    char* argv[] = {const_cast<char*>("--help")};
    EXPECT_EQ(requested_option(1, argv).option, Option::none);
}

TEST(Texts, UsageNamesEveryOptionTheExitCodesAndTheManual) {
    std::string usage = usage_text();
    for (const char* part : {"/C", "--check [FILE]", "--help", "-h", "--version", "-V",
                             "Exit codes: 0", "1 KV.BAT", "2 KORVAL.INI", "korval(1)"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    EXPECT_EQ(usage.back(), '\n');
}

TEST(Texts, UnknownOptionSaysWhereTheOptionsAreListed) {
    // This text comes without a line end, unlike the usage text.
    EXPECT_EQ(unknown_option_line("--chek"),
              "korval: unknown option --chek (korval --help lists them)");
}

TEST(Texts, VersionIsTheBannersWithTheCopyright) {
    // If the text had no line end, find would give npos and substr the whole text, so the first
    // line is compared either way.
    EXPECT_EQ(version_text().substr(0, version_text().find('\n')), "korval 1.0");
    EXPECT_NE(version_text().find("Copyright (c) 2026 the korval developers"), std::string::npos);
    EXPECT_NE(version_text().find("MIT licence"), std::string::npos);
}

}  // namespace
}  // namespace korval::testing
