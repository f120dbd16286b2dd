// A program in a real terminal, for end-to-end tests: tmux runs the command
// in a detached session on a private server, and the test types keys into
// it, reads the screen back as text or as cells with colours, and waits for
// the command to end and collects its exit status.
//
// Typical use:
//
//     korval::TmuxOptions options;
//     options.cwd = scratch_folder;
//     korval::TmuxSession tmux(binary + " /C", options);
//     ASSERT_TRUE(tmux.ok()) << tmux.error();
//     ASSERT_TRUE(tmux.wait_for_text("Pick An Option")) << tmux.capture_text();
//     tmux.send_keys({"1", "Enter"});
//     tmux.send_text("My Board");
//     tmux.send_keys({"Escape"});
//     EXPECT_EQ(tmux.wait_for_exit(), 0);
//     EXPECT_TRUE(tmux.cursor_visible());
//
// Every session has its own tmux server on a socket in its own temporary
// folder (never the user's tmux); the destructor kills whatever still runs
// in the pane (SIGKILL to the pane's process group) and the server, and
// removes the folder.  A watchdog process does the same when the test
// process ends without the destructor (a crash, a kill at ctest's timeout).
// After the command ends, the pane keeps its last screen and its terminal
// modes: a shell waits in it without touching either, so the screen, the
// cursor and pane_termios() show what the command left behind.
//
// Every wait polls tmux every few milliseconds up to a timeout (10 s unless
// given) and reports whether the condition was met; nothing here throws.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace korval {

inline constexpr std::chrono::milliseconds tmux_default_timeout{10000};

struct TmuxOptions {
    int width = 80;  // pane size in cells
    int height = 25;
    // The command's working folder; empty for the test's own.
    std::string cwd;
    // TERM inside the pane; empty leaves TERM unset.  tmux-256color is the
    // true description of tmux.  Avoid descriptions with back_color_erase
    // (xterm-256color) when a test compares colours: cells the program
    // erases with a coloured background come back from tmux as default.
    std::string term = "tmux-256color";
    // LANG inside the pane (LC_ALL and LC_CTYPE are unset unless given in
    // env, so this decides the character set).
    std::string lang = "C.UTF-8";
    // Further variables exported in the pane, in this order, after TERM and
    // LANG.
    std::vector<std::pair<std::string, std::string>> env;
};

// One cell of the pane as tmux holds it.
struct PaneCell {
    std::string ch = " ";  // the character in UTF-8; line drawing as Unicode; empty
                           // in the second column of a wide character
    // Colours: -1 the terminal's default, 0-255 the palette (0-7 normal,
    // 8-15 bright), 0x1000000 | 0xRRGGBB for direct colour.
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool dim = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;

    bool operator==(const PaneCell& o) const;
    bool operator!=(const PaneCell& o) const { return !(*this == o); }
};

// Shows a cell in test failures: {"A" fg 15 bg 4 bold}.
void PrintTo(const PaneCell& cell, std::ostream* out);

// The pane's screen: height rows of width cells (every row padded to the
// width with default blanks).  Characters wider than one cell are not
// supported (each character counts as one cell).
struct PaneScreen {
    int width = 0;
    int height = 0;
    std::vector<std::vector<PaneCell>> rows;

    // One line per row, each ended by '\n', trailing blanks kept.
    std::string text() const;
    // The rectangle of rows/columns (inclusive, cut to the screen).
    std::string text(int top, int left, int bottom, int right) const;
    // The cell at (row, col); a default blank outside the screen.
    const PaneCell& at(int row, int col) const;
};

// Parses tmux's `capture-pane -p -e` output (text with SGR escapes; line
// drawing shifted in with SO/SI) into cells.  Exposed for the helper's own
// tests.
PaneScreen parse_pane_capture(const std::string& captured, int width, int height);

class TmuxSession {
   public:
    // Starts `command` (a /bin/sh command line: redirections, pipes and
    // `;` allowed) in a new detached session of options.width x
    // options.height.  Check ok() afterwards.
    explicit TmuxSession(const std::string& command, const TmuxOptions& options = {});
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // True when the session started; error() says why not.
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // The session's private folder (exists for the session's lifetime).
    const std::string& folder() const { return folder_; }

    // Types keys by tmux name, one after the other: "a", "Enter", "Escape",
    // "BSpace", "Left", "F1", "C-c", "KPEnter".  A name tmux does not know
    // is typed as its characters.
    bool send_keys(std::initializer_list<std::string> keys);
    // Types `text` literally, character by character.
    bool send_text(const std::string& text);
    // Writes raw bytes to the pane, given as hex pairs: "7f", "1b 5b 41".
    bool send_hex(const std::string& hex_bytes);
    // Resizes the window (the program gets SIGWINCH).
    bool resize(int width, int height);

    // The pane's text, one line per row, each ended by '\n' (trailing
    // blanks kept, line drawing as Unicode).
    std::string capture_text() const;
    // The pane's cells with their colours and attributes.
    PaneScreen capture() const;

    // Polls until `needle` appears in the pane's text.
    bool wait_for_text(const std::string& needle,
                       std::chrono::milliseconds timeout = tmux_default_timeout) const;
    // Polls until condition() holds (checked at least once).
    bool wait_until(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = tmux_default_timeout) const;
    // Waits for the command to end: its exit status ($? of the shell: a
    // program ended by signal N reads 128 + N), or nullopt at the timeout.
    std::optional<int> wait_for_exit(
        std::chrono::milliseconds timeout = tmux_default_timeout) const;
    // The exit status once the command has ended, else nullopt.
    std::optional<int> exit_status() const;

    // The process id of a process named `name` (as in /proc/PID/comm, at
    // most 15 characters) that runs below the pane, polling until one
    // shows up; 0 at the timeout.
    pid_t find_process(const std::string& name,
                       std::chrono::milliseconds timeout = tmux_default_timeout) const;

    // The pane's cursor as the terminal shows it.
    bool cursor_visible() const;
    int cursor_row() const;
    int cursor_col() const;
    // True while the pane shows the alternate screen.
    bool alternate_screen() const;
    // True while the pane's keypad is in application mode.
    bool keypad_application_mode() const;
    // The terminal modes of the pane's tty now (false when unreadable).
    bool pane_termios(termios& modes) const;

    // Runs `tmux <args>` against this session's server; returns its
    // standard output, or nullopt when tmux failed.
    std::optional<std::string> tmux(const std::vector<std::string>& args) const;

   private:
    // tmux expands `formats` ("#{pane_pid}") for the pane.
    std::string format(const std::string& formats) const;
    void start_watchdog();
    void stop_watchdog();

    bool ok_ = false;
    std::string error_;
    std::string folder_;
    std::string socket_;
    std::string status_file_;
    pid_t pane_group_ = 0;    // the pane's process group (its shell's pid)
    pid_t watchdog_ = -1;     // the watchdog process
    int watchdog_done_ = -1;  // a byte here tells it the session is ended
    int width_ = 0;
    int height_ = 0;
};

}  // namespace korval
