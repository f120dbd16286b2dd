// The options korval answers before anything is opened: --help, --version
// and --check.  Every other argument is left to the start-up roads, where
// "/C" anywhere inside one opens the editor.
#pragma once

#include <optional>
#include <string>

namespace korval {

enum class Option { none, help, version, check };

// The first argument after the program's path that is exactly "--help",
// "-h", "--version", "-V" or "--check"; none when no argument is.
Option requested_option(int argc, char** argv);

// The texts of --help and --version, each line ended by LF.
std::string usage_text();
std::string version_text();

// Answers the option the command line asks for, before any terminal is
// opened or file touched but KORVAL.INI read by --check, and returns the
// exit code; nullopt when there is none and the roads are to run.
std::optional<int> answer_option(int argc, char** argv);

}  // namespace korval
