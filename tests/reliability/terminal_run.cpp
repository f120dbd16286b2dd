/*
 * Runs the program under a status probe in a tmux pane and reads back what the run left behind.
 * start_korval builds a shell command whose report goes to ended.txt and whose final terminal
 * modes go to stty.txt; ending and peak_rss_kb cut their answers from the first, while
 * terminal_given_back joins the second with the live pane's cursor and screen.
 */
#include "terminal_run.h"

#include <set>
#include <sstream>

#include "faulty_file_ops.h"
#include "road.h"

namespace korval::reliability {

namespace {

std::string probe_report(const testing::TempFolder& folder) {
    std::string report = read_file(folder.file("ended.txt"));
    // A report not yet there becomes an empty string, which ending passes on and peak_rss_kb turns
    // into -1.
    return report == absent_file ? "" : report;
}

// The words of `stty -a`, such as "icanon" or "-echo".
std::set<std::string> stty_words(const std::string& output) {
    std::set<std::string> words;
    std::string word;
    std::istringstream in(output);
    while (in >> word) {
        if (!word.empty() && word.back() == ';') word.pop_back();
        words.insert(word);
    }
    return words;
}

}  // namespace

std::unique_ptr<TmuxSession> start_korval(const testing::TempFolder& folder,
                                          const TerminalRunOptions& options) {
    TmuxOptions tmux = options.tmux;
    tmux.cwd = folder.path();
    std::string as = options.as_user >= 0 ? " --as " + std::to_string(options.as_user) : "";
    // The status is saved before stty runs, since stty would overwrite $?.
    std::string command = std::string(STATUS_PROBE) + " ended.txt" + as + " " + KORVAL_BINARY +
                          options.args + "; status=$?; stty -a > stty.txt; exit $status";
    return std::make_unique<TmuxSession>(command, tmux);
}

std::string ending(const testing::TempFolder& folder) {
    std::string report = probe_report(folder);
    // "exit 0 rss 5120" gives "exit 0"; without " rss", find returns npos and substr keeps the
    // whole report.
    return report.substr(0, report.find(" rss"));
}

long peak_rss_kb(const testing::TempFolder& folder) {
    std::string report = probe_report(folder);
    std::size_t at = report.find(" rss ");
    return at == std::string::npos ? -1 : std::stol(report.substr(at + 5));
}

bool terminal_given_back(const testing::TempFolder& folder, const TmuxSession& tmux,
                         std::string& why) {
    std::string stty = read_file(folder.file("stty.txt"));
    std::set<std::string> modes = stty_words(stty);
    why.clear();
    // A mode that is off is listed as "-echo", a different word, so only the bare name counts.
    for (const char* mode : {"echo", "icanon", "isig", "icrnl"})
        if (!modes.count(mode)) why += std::string("no ") + mode + " in stty -a:\n" + stty + "\n";
    if (!tmux.cursor_visible()) why += "the cursor is hidden\n";
    if (tmux.alternate_screen()) why += "the alternate screen is up\n";
    return why.empty();
}

}  // namespace korval::reliability
