#include "start/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ini/failure_texts.h"
#include "menu/korval.h"
#include "start/check.h"

namespace korval {

namespace {

// The exit code of a command line with an unknown option: nothing is done.
constexpr int exit_unknown_option = 2;

struct Spelling {
    const char* argument;
    Option option;
};

// Compared whole and with case, so "-v" or "--checks" matches nothing.
const Spelling spellings[] = {
    {"--help", Option::help}, {"-h", Option::help},       {"--version", Option::version},
    {"-V", Option::version},  {"--check", Option::check},
};

// Writes `text` on standard output.  Returns 0, or 1 after a line on
// standard error when it could not be written whole (a full disk, a closed
// pipe).
int print(const std::string& text) {
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // Both results count: fwrite may just fill the buffer, and a full disk then shows at the
    // flush. The flush stands first so that it runs even after a short write.
    if (std::fflush(stdout) == 0 && written) return 0;
    std::fprintf(stderr, "%s\n",
                 failure_line("standard output", failure_text::cannot_be_written, errno).c_str());
    return 1;
}

// The option `argument` spells, or none.
Option spelled(const char* argument) {
    for (const Spelling& spelling : spellings)
        if (std::strcmp(argument, spelling.argument) == 0) return spelling.option;
    return Option::none;
}

bool looks_like_an_option(const char* argument) {
    return std::strncmp(argument, "--", 2) == 0;
}

}  // namespace

OptionRequest requested_option(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (looks_like_an_option(argv[i]) && spelled(argv[i]) == Option::none)
            return {Option::unknown, argv[i]};
    for (int i = 1; i < argc; ++i) {
        Option option = spelled(argv[i]);
        if (option == Option::none) continue;
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        bool takes_file = option == Option::check && next != nullptr &&
                          spelled(next) == Option::none && !looks_like_an_option(next);
        return {option, takes_file ? next : nullptr};
    }
    return {};
}

std::string unknown_option_line(const char* argument) {
    return std::string("korval: unknown option ") + argument + " (korval --help lists them)";
}

std::string usage_text() {
    return "Usage: korval [/C]\n"
           "       korval --check [FILE] | --help | --version\n"
           "\n"
           "korval shows the boot menu of KORVAL.INI in the current folder, counts down\n"
           "ten seconds and writes the chosen item's command into KV.BAT, which the\n"
           "calling script runs next.  Without KORVAL.INI, or while item 1 is not yet\n"
           "configured, the first run opens the item editor instead.\n"
           "\n"
           "  /C             open the item editor (/C or /c anywhere in any argument)\n"
           "  --check [FILE] tell what KORVAL.INI (or FILE) will do at the next start,\n"
           "                 changing nothing: a line per finding, FILE:<line>: <what>\n"
           "  -h, --help     show this help and exit\n"
           "  -V, --version  show the version and exit\n"
           "\n"
           "Any other argument starting with -- is refused.\n"
           "\n"
           "Exit codes: 0 done (--check: nothing to say); 1 KV.BAT could not be written\n"
           "(--check: findings); 2 KORVAL.INI cannot be used, the editor's save failed,\n"
           "or an unknown option.\n"
           "\n"
           "See korval(1).\n";
}

std::string version_text() {
    return std::string("korval ") + korval_version +
           "\n"
           "Copyright (c) 2026 the korval developers\n"
           "Free software under the MIT licence; there is NO WARRANTY.\n";
}

std::optional<int> answer_option(int argc, char** argv) {
    OptionRequest request = requested_option(argc, argv);
    switch (request.option) {
        case Option::help:
            return print(usage_text());
        case Option::version:
            return print(version_text());
        case Option::check: {
            CheckReport report = check_ini_file(request.argument ? request.argument : ini_file);
            std::fputs(report.err.c_str(), stderr);
            return print(report.out) != 0 ? 1 : report.exit_code;
        }
        case Option::unknown:
            std::fprintf(stderr, "%s\n", unknown_option_line(request.argument).c_str());
            return exit_unknown_option;
        case Option::none:
            break;
    }
    return std::nullopt;
}

}  // namespace korval
