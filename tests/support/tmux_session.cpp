/*
 * Runs a shell command in a detached tmux session and lets a test drive and inspect it. The
 * constructor writes a config and a script into a fresh temporary folder and starts a tmux server
 * on a socket there; later calls each run a short-lived tmux client against that socket, so the
 * server holds the screen state. Captured output is turned into cells by a small escape parser
 * that carries a pen from character to character. The command's end is learned from a status file
 * which the script renames into place, and waiting is done by polling. A forked watchdog holds the
 * read end of a pipe and ends the session if the test process dies before the destructor does.
 */
#include "support/tmux_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "text/encoding.h"

// Handed to posix_spawnp, so tmux inherits the test's environment; the script then sets TERM, LANG
// and the requested variables itself.
extern char** environ;

namespace korval {

namespace {

// The pause between two checks in wait_until(). A check may itself run several tmux processes, so
// the real period is longer.
constexpr std::chrono::milliseconds poll_interval{15};

// Quotes `s` for /bin/sh.
std::string shell_quote(const std::string& s) {
    // Inside single quotes the shell takes everything literally except the quote itself, so each
    // quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

struct RunResult {
    int status = -1;  // exit status, -1 when it could not run or died
    std::string out;
};

// Runs argv[0] (searched in PATH) without a shell; collects standard output.
RunResult run_program(const std::vector<std::string>& args) {
    // The early returns below hand this back untouched: status -1 and no output.
    RunResult result;
    int out_pipe[2];
    // Close-on-exec keeps both pipe ends out of the new program; the copy that adddup2 makes as
    // standard output does not carry the flag and stays open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    // The pointers borrow from args, which must stay unchanged until the spawn. args must hold at
    // least the program name, since argv[0] is what gets looked up.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end, or the read loop below would never see the end of the
    // pipe.
    close(out_pipe[1]);
    if (spawned != 0) {
        close(out_pipe[0]);
        return result;
    }
    char buffer[4096];
    // The pipe is drained before waitpid: a child with more output than the pipe holds would block
    // in write and never exit. An interrupted read is retried; other errors end the loop with what
    // has arrived.
    for (;;) {
        ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
        if (n > 0) {
            result.out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(out_pipe[0]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status, so the result keeps -1 and callers see a
    // failure.
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    return result;
}

// The watchdog's side, in its own child: waits until the test either says
// it has ended the session itself (a byte) or has gone without doing so (the
// pipe's end: a crash, a kill at ctest's timeout), and then ends it.  In a
// session of its own, so that a kill of the test's process group spares it;
// it keeps no descriptor of the test's but the pipe.
[[noreturn]] void watch_over(int done, pid_t pane_group, char* const* kill_server) {
    setsid();
    int null = open("/dev/null", O_RDWR);
    // Detaches the three standard streams, so that the watchdog does not hold open a pipe on which
    // someone reads the test's output.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) dup2(null, fd);
    // Moves the read end to a fixed number, so that everything from 4 up can be closed in one
    // call. That also drops inherited copies of write ends, this pipe's and those of other
    // sessions; an open copy would keep read from ever reporting the end.
    dup2(done, 3);
    close_range(4, ~0U, 0);
    char byte;
    ssize_t got;
    while ((got = read(3, &byte, 1)) < 0 && errno == EINTR) {
    }
    // One byte means the session was ended properly. Zero, the pipe's end, and a read error both
    // lead to the kill.
    if (got != 1) {
        // The guard matters: kill with 0 would hit the caller's own process group instead of the
        // pane's.
        if (pane_group > 0) kill(-pane_group, SIGKILL);
        execvp(kill_server[0], kill_server);
    }
    // Reached after a byte or when execvp fails. _exit skips the exit handlers and the stdio
    // buffers copied from the test, which must not run or be flushed twice.
    _exit(0);
}

// A file that cannot be opened leaves the stream failed, so this returns false without a separate
// check.
bool write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    return static_cast<bool>(out);
}

// Deletes depth first, because rmdir takes only an empty folder. Errors are ignored, so what
// cannot be removed stays behind.
void remove_tree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string child = path + "/" + name;
            struct stat st;
            // lstat does not follow links, so a symbolic link to a folder is unlinked itself and
            // the folder it points to is left alone.
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(child);
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// The DEC special graphics set (what SO shifts in) as Unicode.
// clang-format off
const char* dec_graphics(char c) {
    // Characters without an entry give nullptr, and the parser then keeps them as they are.
    switch (c) {
        case '`': return "\u25C6";
        case 'a': return "\u2592";
        case 'f': return "\u00B0";
        case 'g': return "\u00B1";
        case 'j': return "\u2518";
        case 'k': return "\u2510";
        case 'l': return "\u250C";
        case 'm': return "\u2514";
        case 'n': return "\u253C";
        case 'q': return "\u2500";
        case 't': return "\u251C";
        case 'u': return "\u2524";
        case 'v': return "\u2534";
        case 'w': return "\u252C";
        case 'x': return "\u2502";
        case 'y': return "\u2264";
        case 'z': return "\u2265";
        case '{': return "\u03C0";
        case '|': return "\u2260";
        case '}': return "\u00A3";
        case '~': return "\u00B7";
        case '0': return "\u2588";
        case ',': return "\u2190";
        case '+': return "\u2192";
        case '.': return "\u2193";
        case '-': return "\u2191";
        default: return nullptr;
    }
}
// clang-format on

// Applies one SGR escape's parameters ("1;38;5;12") to `cell`.
void apply_sgr(const std::string& params, PaneCell& cell) {
    std::vector<int> codes;
    std::string number;
    // The added ';' closes the last number, so the loop needs no extra step after it. An empty
    // number counts as 0, which makes a bare ESC[m a reset.
    for (char c : params + ";") {
        if (c == ';' || c == ':') {
            codes.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
            number.clear();
        } else {
            number += c;
        }
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        int code = codes[i];
        if (code == 0) {
            // A reset clears colours and attributes but must not touch the character the cell
            // holds.
            std::string ch = cell.ch;
            cell = PaneCell{};
            cell.ch = ch;
        } else if (code == 1) {
            cell.bold = true;
        } else if (code == 2) {
            cell.dim = true;
        } else if (code == 4) {
            cell.underline = true;
        } else if (code == 5 || code == 6) {
            cell.blink = true;
        } else if (code == 7) {
            cell.reverse = true;
        } else if (code == 21 || code == 22) {
            cell.bold = cell.dim = false;
        } else if (code == 24) {
            cell.underline = false;
        } else if (code == 25) {
            cell.blink = false;
        } else if (code == 27) {
            cell.reverse = false;
        } else if (code >= 30 && code <= 37) {
            cell.fg = code - 30;
        } else if (code >= 90 && code <= 97) {
            // Bright colours follow the normal eight in the palette: 97 gives 97 - 90 + 8 = 15.
            cell.fg = code - 90 + 8;
        } else if (code >= 40 && code <= 47) {
            cell.bg = code - 40;
        } else if (code >= 100 && code <= 107) {
            cell.bg = code - 100 + 8;
        } else if (code == 39) {
            cell.fg = -1;
        } else if (code == 49) {
            cell.bg = -1;
        } else if (code == 38 || code == 48) {
            // The extended forms use up their own arguments, so that these are not read as codes
            // of their own. In "1;38;5;12" the 38 finds 5 and 12, sets fg to 12 and skips both. In
            // "48;2;1;2;3" bg becomes 0x1010203; the bit above the 24 colour bits keeps direct
            // colours apart from palette numbers.
            int colour = -1;
            if (i + 2 < codes.size() && codes[i + 1] == 5) {
                colour = codes[i + 2];
                i += 2;
            } else if (i + 4 < codes.size() && codes[i + 1] == 2) {
                colour = 0x1000000 | (codes[i + 2] << 16) | (codes[i + 3] << 8) | codes[i + 4];
                i += 4;
            }
            (code == 38 ? cell.fg : cell.bg) = colour;
        }
    }
}

// Reads the sequence length from the lead byte's high bits: 0xE6 masked with 0xF0 is 0xE0, so 3. A
// byte that cannot lead counts as 1, so the parser still moves forward.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

std::string rows_text(const PaneScreen& screen, int top, int left, int bottom, int right) {
    std::string out;
    // The corners are inclusive and cut to the screen. A rectangle wholly above or below it gives
    // an empty string, one wholly to the side gives bare line ends.
    for (int r = std::max(top, 0); r <= std::min(bottom, screen.height - 1); ++r) {
        for (int c = std::max(left, 0); c <= std::min(right, screen.width - 1); ++c)
            out += screen.at(r, c).ch;
        out += '\n';
    }
    return out;
}

}  // namespace

// GoogleTest finds this through argument-dependent lookup, so it has to stay in PaneCell's
// namespace.
void PrintTo(const PaneCell& cell, std::ostream* out) {
    *out << "{\"" << cell.ch << "\" fg " << cell.fg << " bg " << cell.bg
         << (cell.bold ? " bold" : "") << (cell.dim ? " dim" : "")
         << (cell.underline ? " underline" : "") << (cell.blink ? " blink" : "")
         << (cell.reverse ? " reverse" : "") << "}";
}

// Compares all fields; a field added to PaneCell has to be added here too, or tests would not
// notice a difference in it.
bool PaneCell::operator==(const PaneCell& o) const {
    return ch == o.ch && fg == o.fg && bg == o.bg && bold == o.bold && dim == o.dim &&
           underline == o.underline && blink == o.blink && reverse == o.reverse;
}

std::string PaneScreen::text() const {
    return rows_text(*this, 0, 0, height - 1, width - 1);
}

std::string PaneScreen::text(int top, int left, int bottom, int right) const {
    return rows_text(*this, top, left, bottom, right);
}

const PaneCell& PaneScreen::at(int row, int col) const {
    // Static, because a reference is returned: it must outlive the call for positions outside the
    // screen.
    static const PaneCell blank;
    if (row < 0 || row >= height || col < 0 || col >= width) return blank;
    // A row may be shorter than width while a screen is being filled or when it was built by hand.
    if (col >= static_cast<int>(rows[row].size())) return blank;
    return rows[row][col];
}

// Walks the capture once, keeping a pen and a shift state. Escapes change these, a printable
// character becomes a copy of the pen with its text, and a line end moves to the next row. Input
// past the last row is ignored, and a height of 0 gives an empty screen.
PaneScreen parse_pane_capture(const std::string& captured, int width, int height) {
    PaneScreen screen;
    screen.width = width;
    screen.height = height;
    screen.rows.assign(height, {});
    PaneCell pen;  // tmux's escapes carry the state over line ends
    bool shifted = false;
    int row = 0;
    for (std::size_t i = 0; i < captured.size() && row < height;) {
        // Unsigned, since UTF-8 bytes from 0x80 up could otherwise be negative and fall into the
        // control character branch.
        unsigned char c = captured[i];
        if (c == '\n') {
            ++row;
            ++i;
        } else if (c == 0x0E || c == 0x0F) {
            shifted = c == 0x0E;
            ++i;
        } else if (c == 0x1B && i + 1 < captured.size() && captured[i + 1] == '[') {
            std::size_t end = i + 2;
            // A control sequence ends at its first byte from 0x40 to 0x7E. Only those ending in
            // 'm' change the pen; others are skipped whole. Without a final byte, end reaches the
            // size and the outer loop stops.
            while (end < captured.size() && !(captured[end] >= 0x40 && captured[end] <= 0x7E))
                ++end;
            if (end < captured.size() && captured[end] == 'm')
                apply_sgr(captured.substr(i + 2, end - i - 2), pen);
            i = end + 1;
        } else if (c == 0x1B && i + 2 < captured.size() && captured[i + 1] == '(') {
            // The same shift can come as a character set choice: ESC ( 0 selects line drawing,
            // another final byte leaves it.
            shifted = captured[i + 2] == '0';
            i += 3;
        } else if (c < 0x20) {
            ++i;
        } else {
            // Cut to what remains, so that a character broken off at the end of the capture does
            // not advance beyond it.
            std::size_t len = std::min(utf8_length(c), captured.size() - i);
            PaneCell cell = pen;
            const char* graphic =
                shifted && len == 1 ? dec_graphics(static_cast<char>(c)) : nullptr;
            cell.ch = graphic ? graphic : captured.substr(i, len);
            // Characters beyond the width are dropped, not wrapped; the row index moves only at a
            // line end.
            if (static_cast<int>(screen.rows[row].size()) < width) screen.rows[row].push_back(cell);
            // A wide character takes two columns; its second holds no
            // character, as the kit's dumps have it.
            std::size_t at = 0;
            if (text::char_width(text::decode_utf8(cell.ch.data(), cell.ch.size(), &at)) == 2 &&
                static_cast<int>(screen.rows[row].size()) < width) {
                cell.ch.clear();
                screen.rows[row].push_back(cell);
            }
            i += len;
        }
    }
    // Pads short rows with default cells, so each row has exactly width cells even where the
    // capture stopped early.
    for (auto& cells : screen.rows) cells.resize(width);
    return screen;
}

// Each step that can fail sets error_ and returns with ok_ still false. The destructor runs even
// then, so folder_ and socket_ are set as soon as the folder exists.
TmuxSession::TmuxSession(const std::string& command, const TmuxOptions& options)
    : width_(options.width), height_(options.height) {
    // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
    char folder_template[] = "/tmp/korval-tmux-XXXXXX";
    if (!mkdtemp(folder_template)) {
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    folder_ = folder_template;
    socket_ = folder_ + "/socket";
    status_file_ = folder_ + "/status";

    // No status line, so the pane gets the window's full height; no escape delay, so a lone Escape
    // is passed on at once.
    std::string config =
        "set -g status off\n"
        "set -g escape-time 0\n"
        "set -g remain-on-exit off\n";
    std::string script;
    // A failed cd ends the script before any status is written, so exit_status() stays empty and
    // wait_for_exit() runs to its timeout.
    if (!options.cwd.empty()) script += "cd " + shell_quote(options.cwd) + " || exit 99\n";
    // LC_ALL and LC_CTYPE outrank LANG, so inherited values would defeat options.lang. This comes
    // before the env exports, which may set them again.
    script += "unset LC_ALL LC_CTYPE LANGUAGE\n";
    script +=
        options.term.empty() ? "unset TERM\n" : "export TERM=" + shell_quote(options.term) + "\n";
    script += "export LANG=" + shell_quote(options.lang) + "\n";
    // Only the value is quoted; the name goes into the script as it is and must be a valid shell
    // variable name.
    for (const auto& [name, value] : options.env)
        script += "export " + name + "=" + shell_quote(value) + "\n";
    // The status is written to a side file and renamed, so that a reader
    // never sees a half-written number; the shell then waits in the pane so
    // that the screen and the tty modes stay as the command left them.
    // A subshell, so that an `exit` in the command ends only the command.
    script += "(\n" + command + "\n)\n";
    // Must directly follow the subshell, since any command in between would replace $?.
    script += "echo $? > " + shell_quote(status_file_ + ".new") + "\n";
    script += "mv " + shell_quote(status_file_ + ".new") + " " + shell_quote(status_file_) + "\n";
    // exec keeps the shell's process id, so the pane's pid stays valid after the command ends.
    // find_process() looks only below that pid and therefore does not report this sleep.
    script += "exec sleep infinity\n";
    if (!write_file(folder_ + "/tmux.conf", config) || !write_file(folder_ + "/run.sh", script)) {
        error_ = "cannot write into " + folder_;
        return;
    }
    // The private socket and config keep the user's own server and settings out of it. The session
    // name "test" is the target of the later calls. tmux hands the last argument to a shell, hence
    // the quoting of the path.
    RunResult started =
        run_program({"tmux", "-S", socket_, "-f", folder_ + "/tmux.conf", "new-session", "-d", "-x",
                     std::to_string(width_), "-y", std::to_string(height_), "-s", "test",
                     "/bin/sh " + shell_quote(folder_ + "/run.sh")});
    if (started.status != 0) {
        error_ = "tmux new-session failed (is tmux installed?)";
        return;
    }
    // Set before format(), because tmux() refuses to run while ok_ is false. The process group
    // must be known before the watchdog is forked, as the child works on its own copy of it.
    ok_ = true;
    pane_group_ = std::atoi(format("#{pane_pid}").c_str());
    start_watchdog();
}

TmuxSession::~TmuxSession() {
    // tmux makes the pane's shell the leader of a process group, which the
    // command shares.
    if (pane_group_ > 0) kill(-pane_group_, SIGKILL);
    // The server goes before the folder that holds its socket, and the watchdog is dismissed only
    // after both kills, so it still covers a crash halfway through.
    if (!socket_.empty()) run_program({"tmux", "-S", socket_, "kill-server"});
    stop_watchdog();
    if (!folder_.empty()) remove_tree(folder_);
}

void TmuxSession::start_watchdog() {
    int done[2];
    // Without a pipe or a fork the session works on unguarded; watchdog_done_ stays -1 and
    // stop_watchdog() has nothing to do.
    if (pipe2(done, O_CLOEXEC) != 0) return;
    std::vector<std::string> words = {"tmux", "-S", socket_, "kill-server"};
    std::vector<char*> kill_server;
    // The pointers refer into words, which must not change from here on. All is built before the
    // fork, so the child needs no allocation.
    for (std::string& word : words) kill_server.push_back(word.data());
    kill_server.push_back(nullptr);
    watchdog_ = fork();
    // The child never returns from this call, so what follows runs in the test process only.
    if (watchdog_ == 0) watch_over(done[0], pane_group_, kill_server.data());
    close(done[0]);
    if (watchdog_ < 0) {
        close(done[1]);
        return;
    }
    watchdog_done_ = done[1];
}

void TmuxSession::stop_watchdog() {
    if (watchdog_done_ < 0) return;
    // The byte has to go before the close: a close alone looks to the watchdog like a crashed
    // test.
    ssize_t written = write(watchdog_done_, "x", 1);
    (void)written;  // a watchdog that is gone has nothing left to do
    close(watchdog_done_);
    // Reaps the watchdog, so that no zombie is left.
    while (waitpid(watchdog_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Arguments go to tmux without a shell and need no quoting. A session that did not start and a
// failing tmux command both give nullopt.
std::optional<std::string> TmuxSession::tmux(const std::vector<std::string>& args) const {
    if (!ok_) return std::nullopt;
    std::vector<std::string> full = {"tmux", "-S", socket_};
    full.insert(full.end(), args.begin(), args.end());
    RunResult result = run_program(full);
    if (result.status != 0) return std::nullopt;
    return result.out;
}

std::string TmuxSession::format(const std::string& formats) const {
    // A failure becomes an empty string, which the callers' atoi reads as 0 and the flag tests
    // read as false.
    std::string out = tmux({"display-message", "-p", "-t", "test", formats}).value_or("");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

bool TmuxSession::send_keys(std::initializer_list<std::string> keys) {
    // One tmux call per key, in order. It stops at the first failure, with the earlier keys
    // already typed.
    for (const std::string& key : keys)
        if (!tmux({"send-keys", "-t", "test", key})) return false;
    return true;
}

bool TmuxSession::send_text(const std::string& text) {
    // With -l the text is not looked up as key names: "Enter" arrives as five letters.
    return tmux({"send-keys", "-t", "test", "-l", text}).has_value();
}

bool TmuxSession::send_hex(const std::string& hex_bytes) {
    std::vector<std::string> args = {"send-keys", "-t", "test", "-H"};
    std::istringstream in(hex_bytes);
    // Splits at white space, one argument per byte: "1b 5b 41" gives three.
    for (std::string byte; in >> byte;) args.push_back(byte);
    return tmux(args).has_value();
}

bool TmuxSession::resize(int width, int height) {
    return tmux({"resize-window", "-t", "test", "-x", std::to_string(width), "-y",
                 std::to_string(height)})
        .has_value();
}

PaneScreen TmuxSession::capture() const {
    // The size is asked anew each time, because width_ and height_ keep the starting size; after
    // resize(100, 30) the capture is 100 cells wide. If tmux fails, the screen is 0 by 0.
    int width = std::atoi(format("#{pane_width}").c_str());
    int height = std::atoi(format("#{pane_height}").c_str());
    std::string captured = tmux({"capture-pane", "-p", "-e", "-N", "-t", "test"}).value_or("");
    return parse_pane_capture(captured, width, height);
}

std::string TmuxSession::capture_text() const {
    return capture().text();
}

bool TmuxSession::wait_until(const std::function<bool()>& condition,
                             std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The condition comes before the deadline, so even a zero timeout checks once. A slow
        // condition is not cut short and can overrun the timeout.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll_interval);
    }
}

bool TmuxSession::wait_for_text(const std::string& needle,
                                std::chrono::milliseconds timeout) const {
    // Rows are joined with '\n', so text that wraps onto the next row is not found as one piece.
    return wait_until([&] { return capture_text().find(needle) != std::string::npos; }, timeout);
}

std::optional<int> TmuxSession::exit_status() const {
    std::ifstream in(status_file_);
    int status = 0;
    // Until the rename the file does not exist and reading fails. The optional keeps that apart
    // from a real status of 0.
    if (in >> status) return status;
    return std::nullopt;
}

std::optional<int> TmuxSession::wait_for_exit(std::chrono::milliseconds timeout) const {
    std::optional<int> status;
    wait_until([&] { return (status = exit_status()).has_value(); }, timeout);
    return status;
}

pid_t TmuxSession::find_process(const std::string& name, std::chrono::milliseconds timeout) const {
    pid_t pane = static_cast<pid_t>(std::atol(format("#{pane_pid}").c_str()));
    pid_t found = 0;
    auto look = [&] {
        // Built afresh on each poll, since processes come and go between two looks.
        std::map<pid_t, pid_t> parent;
        std::map<pid_t, std::string> comm;
        if (DIR* proc = opendir("/proc")) {
            while (dirent* entry = readdir(proc)) {
                // Entries that are not process ids convert to 0 and are skipped.
                pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
                if (pid <= 0) continue;
                // A process may end between the listing and this read; the line is then empty and
                // the entry is passed over.
                std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
                std::string line;
                std::getline(stat, line);
                // The name stands in parentheses and may itself contain spaces or parentheses,
                // hence the first '(' and the last ')'. From "42 (a) b) S 7" come the name "a) b",
                // the state S and the parent 7.
                std::size_t open = line.find('('), close = line.rfind(')');
                if (open == std::string::npos || close == std::string::npos) continue;
                comm[pid] = line.substr(open + 1, close - open - 1);
                std::istringstream rest(line.substr(close + 1));
                std::string state;
                pid_t ppid = 0;
                rest >> state >> ppid;
                parent[pid] = ppid;
            }
            closedir(proc);
        }
        for (const auto& [pid, command] : comm) {
            if (command != name) continue;
            // Climbs from the parent upwards, so the pane's own process never matches. A parent
            // missing from the map reads as 0 and ends the climb.
            for (pid_t p = parent[pid]; p > 1; p = parent[p]) {
                if (p == pane) {
                    found = pid;
                    return true;
                }
            }
        }
        return false;
    };
    // Without a pane pid there is nothing to search below, so it returns at once instead of
    // waiting out the timeout.
    if (pane <= 0 || !wait_until(look, timeout)) return 0;
    return found;
}

bool TmuxSession::cursor_visible() const {
    return format("#{cursor_flag}") == "1";
}
int TmuxSession::cursor_row() const {
    return std::atoi(format("#{cursor_y}").c_str());
}
int TmuxSession::cursor_col() const {
    return std::atoi(format("#{cursor_x}").c_str());
}
bool TmuxSession::alternate_screen() const {
    return format("#{alternate_on}") == "1";
}
bool TmuxSession::keypad_application_mode() const {
    return format("#{keypad_flag}") == "1";
}

bool TmuxSession::pane_termios(termios& modes) const {
    std::string tty = format("#{pane_tty}");
    if (tty.empty()) return false;
    // O_NOCTTY keeps the pane's terminal from becoming the test's controlling terminal, and
    // O_NONBLOCK keeps the open from waiting on the line.
    int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool read = tcgetattr(fd, &modes) == 0;
    close(fd);
    return read;
}

}  // namespace korval
