/*
 * Answers the options that end the run at once. answer_option asks requested_option which one is
 * wanted, has its text made here or by check_ini_file, and hands it to print, whose result decides
 * the exit code. Without such an option it returns no value and prints nothing, and the caller
 * goes on with the start.
 */
#include "start/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ini/failure_texts.h"
#include "menu/korval.h"
#include "start/check.h"

namespace korval {

namespace {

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

}  // namespace

Option requested_option(int argc, char** argv) {
    // The arguments are the outer loop, so the first one given wins: "/C --version --help" asks
    // for the version.
    for (int i = 1; i < argc; ++i) {
        for (const Spelling& spelling : spellings)
            if (std::strcmp(argv[i], spelling.argument) == 0) return spelling.option;
    }
    return Option::none;
}

std::string usage_text() {
    return "Usage: korval [/C]\n"
           "       korval --check | --help | --version\n"
           "\n"
           "korval shows the boot menu of KORVAL.INI in the current folder, counts down\n"
           "ten seconds and writes the chosen item's command into KV.BAT, which the\n"
           "calling script runs next.  Without KORVAL.INI, or while item 1 is not yet\n"
           "configured, the first run opens the item editor instead.\n"
           "\n"
           "  /C             open the item editor (/C or /c anywhere in any argument)\n"
           "  --check        tell what KORVAL.INI will do at the next start, changing\n"
           "                 nothing: a line per finding, KORVAL.INI:<line>: <what>\n"
           "  -h, --help     show this help and exit\n"
           "  -V, --version  show the version and exit\n"
           "\n"
           "Exit codes: 0 done (--check: nothing to say); 1 KV.BAT could not be written\n"
           "(--check: findings); 2 KORVAL.INI cannot be used, or the editor's save\n"
           "failed.\n"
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
    switch (requested_option(argc, argv)) {
        case Option::help:
            return print(usage_text());
        case Option::version:
            return print(version_text());
        case Option::check: {
            CheckReport report = check_ini_file();
            std::fputs(report.err.c_str(), stderr);
            // When the report is an error, out is empty and printing it succeeds, so the report's
            // own code is returned. Output that could not be written gives 1, whatever the check
            // found.
            return print(report.out) != 0 ? 1 : report.exit_code;
        }
        case Option::none:
            break;
    }
    return std::nullopt;
}

}  // namespace korval
