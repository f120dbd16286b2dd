// The options korval answers before anything is opened: --help, --version
// and --check [FILE], and the refusal of an argument that looks like an
// option korval does not know.  Every other argument is left to the
// start-up roads, where "/C" anywhere inside one opens the editor.
#pragma once

#include <optional>
#include <string>

namespace korval {

enum class Option { none, help, version, check, unknown };

// What the command line asks for before the roads run.
struct OptionRequest {
    Option option = Option::none;
    // check: the file named after --check, or null for KORVAL.INI in the
    // current folder; unknown: the argument refused.
    const char* argument = nullptr;
};

// Any argument after the program's path that starts with "--" and is none
// of "--help", "--version" and "--check" is refused (unknown, the first such
// argument).  Otherwise the first argument that is exactly "--help", "-h",
// "--version", "-V" or "--check" decides; --check takes the argument after
// it as its file unless that is one of these or starts with "--".  None
// when no argument is an option.
OptionRequest requested_option(int argc, char** argv);

// The texts of --help and --version, each line ended by LF.
std::string usage_text();
std::string version_text();

// The line that refuses `argument`: "korval: unknown option --chek (korval
// --help lists them)".
std::string unknown_option_line(const char* argument);

// Answers the option the command line asks for, before any terminal is
// opened or file touched but the file read by --check, and returns the
// exit code (2 for an unknown option); nullopt when there is none and the
// roads are to run.
std::optional<int> answer_option(int argc, char** argv);

}  // namespace korval
