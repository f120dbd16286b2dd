// kit_demo in a real terminal (tmux): the kit's screen in the right
// characters and colours, keys as the kit's codes, resizes, and the
// terminal left usable on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "support/tmux_session.h"
#include "terminal_test_support.h"
#include "terminfo_folder.h"

namespace korval {
namespace {

using std::chrono::milliseconds;

// A terminal the grid is shown on.
struct TerminalKind {
    const char* name;
    const char* term;
    const char* lang;
    bool unicode;          // UTF-8 locale: code page 437 as Unicode
    bool sixteen_colours;  // bright colours as colours 8-15, else as bold
};

const TerminalKind unicode_256 = {"unicode_256_colours", "tmux-256color", "C.UTF-8", true, true};
const TerminalKind plain_8 = {"plain_locale_8_colours", "tmux", "C", false, false};

// ANSI numbers of the CGA colours 0-7 (CGA 1 is blue, ANSI 4; CGA 4 red, ANSI 1).
constexpr int ansi_of_cga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The character a cell shows.  Without Unicode, line drawing comes from
// the terminal's line-drawing set: single lines only, one shade.
std::string glyph(char32_t cell_ch, bool unicode) {
    if (unicode) return cell_ch == 0 ? " " : utf8(cell_ch);
    unsigned char ch = cp437_of_unicode(cell_ch);
    static const std::map<int, std::string> line_drawing = {
        {179, "\u2502"}, {186, "\u2502"}, {196, "\u2500"}, {205, "\u2500"}, {218, "\u250C"},
        {201, "\u250C"}, {191, "\u2510"}, {187, "\u2510"}, {192, "\u2514"}, {200, "\u2514"},
        {217, "\u2518"}, {188, "\u2518"}, {176, "\u2592"}, {178, "\u2592"}};
    if (ch >= 32 && ch < 127) return std::string(1, static_cast<char>(ch));
    auto found = line_drawing.find(ch);
    return found != line_drawing.end() ? found->second : "?";
}

PaneCell expected_cell(Cell cell, const TerminalKind& kind) {
    PaneCell want;
    want.ch = glyph(cell.ch, kind.unicode);
    if (cell.ch == ' ' && cell.attr == 7)
        return want;  // a cleared cell: the terminal's own colours
    int fg = cell.attr & 15;
    want.fg = ansi_of_cga[fg & 7];
    if (fg & 8) {
        if (kind.sixteen_colours)
            want.fg += 8;
        else
            want.bold = true;
    }
    want.bg = ansi_of_cga[(cell.attr >> 4) & 7];
    want.blink = (cell.attr & 0x80) != 0;
    return want;
}

// A blank shows only its background, so that is all it is compared by.
bool looks_the_same(const PaneCell& shown, const PaneCell& want) {
    if (want.ch == " ")
        return shown.ch == " " && shown.bg == want.bg && shown.reverse == want.reverse;
    return shown == want;
}

// How the pane differs from `grid` shown with its top-left cell at (top,
// left), over the part of the grid the pane has room for; empty if not.
std::string differences(const PaneScreen& pane, const Grid& grid, int top, int left,
                        const TerminalKind& kind) {
    std::ostringstream out;
    int differing = 0;
    for (int row = 0; row < screen_rows; ++row) {
        for (int col = 0; col < screen_cols; ++col) {
            int y = row + top, x = col + left;
            if (y >= pane.height || x >= pane.width) continue;
            PaneCell want = expected_cell(grid.cells[row][col], kind);
            if (looks_the_same(pane.at(y, x), want)) continue;
            if (differing++ < 5)
                out << "(" << y << "," << x << ") shows " << ::testing::PrintToString(pane.at(y, x))
                    << ", wants " << ::testing::PrintToString(want) << "\n";
        }
    }
    if (differing) out << differing << " cells differ\n" << pane.text();
    return out.str();
}

// Waits until the pane shows `grid` at (top, left); returns the last
// differences (empty when it does).
std::string wait_until_shown(const TmuxSession& tmux, const Grid& grid, int top, int left,
                             const TerminalKind& kind) {
    std::string last;
    tmux.wait_until(
        [&] { return (last = differences(tmux.capture(), grid, top, left, kind)).empty(); });
    return last;
}

bool restored(const TmuxSession& tmux) {
    termios modes;
    return tmux.pane_termios(modes) && (modes.c_lflag & ECHO) && (modes.c_lflag & ICANON) &&
           (modes.c_lflag & ISIG) && tmux.cursor_visible() && !tmux.alternate_screen() &&
           !tmux.keypad_application_mode();
}

TmuxOptions options_for(const TerminalKind& kind, int width = 80, int height = 25) {
    TmuxOptions options;
    options.term = kind.term;
    options.lang = kind.lang;
    options.width = width;
    options.height = height;
    return options;
}

struct ScreenCase {
    TerminalKind kind;
    int width, height;  // the pane; the grid is centred in a larger one
};

class TerminalScreenTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(TerminalScreenTest, ShowsTheKitScreenAndLeavesItThereAtExit) {
    const ScreenCase& c = GetParam();
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    TmuxSession tmux(demo_command(log, "draw hide read"), options_for(c.kind, c.width, c.height));
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    int top = (c.height - screen_rows) / 2, left = (c.width - screen_cols) / 2;

    EXPECT_EQ(wait_until_shown(tmux, demo_grid(), top, left, c.kind), "");
    EXPECT_FALSE(tmux.cursor_visible());

    tmux.send_keys({"x"});
    EXPECT_EQ(tmux.wait_for_exit(), 0);
    EXPECT_EQ(differences(tmux.capture(), demo_grid(), top, left, c.kind), "");
    EXPECT_TRUE(restored(tmux));
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalScreenTest,
                         ::testing::Values(ScreenCase{unicode_256, 80, 25},
                                           ScreenCase{plain_8, 90, 27}),
                         [](const auto& info) { return std::string(info.param.kind.name); });

// A few cells read off by hand, so that the colour and character tables
// are not only checked against themselves.
TEST(TerminalScreen, ShowsCgaColoursAsTheirAnsiEquivalents) {
    struct Spot {
        const char* what;
        int row, col;
        PaneCell want;
    };
    PaneCell blinking{"B", 11, 1};
    blinking.blink = true;
    const Spot spots[] = {
        {"title, white on blue", 0, 36, {"K", 15, 4}},
        {"shade 178, white on blue", 1, 0, {"\u2593", 15, 4}},
        {"single frame, yellow on blue", 6, 5, {"\u250C", 11, 4}},
        {"text, light red on blue", 7, 15, {"L", 9, 4}},
        {"shade 176, light cyan on blue", 11, 6, {"\u2591", 14, 4}},
        {"dark shadow keeps the shade", 13, 10, {"\u2593", 8, 0}},
        {"double frame, light cyan on blue", 15, 45, {"\u2554", 14, 4}},
        {"blinking yellow on red", 17, 56, blinking},
        {"light grey shadow is grey on black", 20, 50, {"\u2593", 7, 0}},
    };
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    TmuxSession tmux(demo_command(log, "draw hide read"), options_for(unicode_256));
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    ASSERT_TRUE(tmux.wait_for_text("Blinking"));

    PaneScreen pane = tmux.capture();
    for (const Spot& spot : spots) EXPECT_EQ(pane.at(spot.row, spot.col), spot.want) << spot.what;
}

TEST(TerminalScreen, ShowsBrightColoursAsBoldOnEightColourTerminals) {
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    TmuxSession tmux(demo_command(log, "draw hide read"), options_for(plain_8));
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    ASSERT_TRUE(tmux.wait_for_text("Blinking"));

    PaneScreen pane = tmux.capture();
    PaneCell title{"K", 7, 4, true};
    PaneCell frame{"\u250C", 3, 4, true};  // yellow is bold brown
    PaneCell double_frame{"\u250C", 6, 4, true};
    PaneCell shade{"\u2592", 7, 4, true};
    EXPECT_EQ(pane.at(0, 36), title);
    EXPECT_EQ(pane.at(6, 5), frame);
    EXPECT_EQ(pane.at(15, 45), double_frame);
    EXPECT_EQ(pane.at(1, 0), shade);
}

// Descriptions that lack what most terminals have, compiled for the test
// from tmux's own (tmux draws what they send as any terminal would).
const char odd_descriptions[] =
    "korval-noclear|tmux without clear el ed, clear@, el@, ed@, use=tmux-256color,\n"
    "korval-nocivis|tmux without civis, civis@, use=tmux-256color,\n"
    "korval-noxenl|tmux whose margin wraps at once, xenl@, use=tmux-256color,\n"
    "korval-noxenl-smir|... inserting in insert mode, xenl@, ich@, ich1@, smir=\\E[4h,"
    " rmir=\\E[4l, use=tmux-256color,\n"
    "korval-rep|tmux with rep, rep=%p1%c\\E[%p2%{1}%-%db, use=tmux-256color,\n";

TmuxOptions odd_options(const TerminfoFolder& terminfo, const char* term, int width = 80,
                        int height = 25) {
    TmuxOptions options = options_for(unicode_256, width, height);
    options.term = term;
    options.env = {{"TERMINFO", terminfo.path()}};
    return options;
}

// Without clear, el or ed every cell is written: the first frame leaves
// nothing of what was there (the margins of a larger pane too), and the
// clear at exit leaves nothing of the menu.
TEST(TerminalDescription, WithoutClearsWritesEveryCell) {
    TerminfoFolder terminfo;
    ASSERT_TRUE(terminfo.compile(odd_descriptions));
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    TmuxSession tmux(
        "seq -w 1000 1999 | tr '\\n' '#'; " + demo_command(log, "draw hide read clear"),
        odd_options(terminfo, "korval-noclear", 90, 27));
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    ASSERT_TRUE(log.wait_for("> read"));
    EXPECT_EQ(wait_until_shown(tmux, demo_grid(), 1, 5, unicode_256), "");
    PaneScreen pane = tmux.capture();
    EXPECT_EQ(pane.text().find('#'), std::string::npos) << pane.text();

    tmux.send_keys({"x"});
    EXPECT_EQ(tmux.wait_for_exit(), 0);
    pane = tmux.capture();
    for (int row = 0; row < pane.height; ++row)
        for (int col = 0; col < pane.width; ++col)
            ASSERT_EQ(pane.at(row, col), PaneCell{}) << row << "," << col << "\n" << pane.text();
    EXPECT_TRUE(restored(tmux));
}

// A cursor that cannot be hidden waits in the bottom row's first cell,
// away from the counting digits.
TEST(TerminalDescription, WithoutCivisParksTheCursorInTheBottomLeftCorner) {
    TerminfoFolder terminfo;
    ASSERT_TRUE(terminfo.compile(odd_descriptions));
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    TmuxSession tmux(demo_command(log, "draw hide count:9 read"),
                     odd_options(terminfo, "korval-nocivis"));
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    ASSERT_TRUE(log.wait_for("> read"));
    ASSERT_TRUE(tmux.wait_until([&] { return tmux.cursor_row() == 24; }));
    EXPECT_EQ(tmux.cursor_col(), 0);
    tmux.send_keys({"x"});
    EXPECT_EQ(tmux.wait_for_exit(), 0);
}

class TerminalCornerTest : public ::testing::TestWithParam<const char*> {};

// Where printing the last cell would scroll (am without xenl), it is drawn
// by inserting a character before it: the whole screen shows, in place.
TEST_P(TerminalCornerTest, DrawsTheLastCellInItsColourWithoutScrolling) {
    TerminfoFolder terminfo;
    ASSERT_TRUE(terminfo.compile(odd_descriptions));
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    TmuxSession tmux(demo_command(log, "draw hide read"), odd_options(terminfo, GetParam()));
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    ASSERT_TRUE(log.wait_for("> read"));
    EXPECT_EQ(wait_until_shown(tmux, demo_grid(), 0, 0, unicode_256), "");
    EXPECT_EQ(tmux.capture().at(24, 79).bg, 4);
    tmux.send_keys({"x"});
    EXPECT_EQ(tmux.wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Descriptions, TerminalCornerTest,
                         ::testing::Values("korval-noxenl", "korval-noxenl-smir"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name == "korval-noxenl" ? std::string("insert_character")
                                                            : std::string("insert_mode");
                         });

// A 9600-baud line in a UTF-8 locale: frames and shades from the
// line-drawing set, runs by rep, and the screen the same as ever.
TEST(TerminalSlowLine, ShowsTheSameScreenWithLineDrawingAndRep) {
    TerminfoFolder terminfo;
    ASSERT_TRUE(terminfo.compile(odd_descriptions));
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    TmuxSession tmux("stty 9600; " + demo_command(log, "draw hide read"),
                     odd_options(terminfo, "korval-rep"));
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    ASSERT_TRUE(log.wait_for("> read"));
    const TerminalKind slow = {"slow_line", "korval-rep", "C.UTF-8", false, true};
    EXPECT_EQ(wait_until_shown(tmux, demo_grid(), 0, 0, slow), "");
    tmux.send_keys({"x"});
    EXPECT_EQ(tmux.wait_for_exit(), 0);
    EXPECT_TRUE(restored(tmux));
}

struct Stroke {
    const char* what;
    enum { key, hex, text } how;
    const char* send;
    int code;
};

TEST(TerminalKeys, ArriveAsTheKitsCharacterCodes) {
    const Stroke strokes[] = {
        {"letter", Stroke::key, "a", 97},
        {"digit", Stroke::key, "7", 55},
        {"cursor key", Stroke::key, "Left", 0},
        {"function key", Stroke::key, "F1", 0},
        {"Delete key", Stroke::key, "DC", 0},
        {"Backspace (DEL)", Stroke::key, "BSpace", 8},
        {"Ctrl-H", Stroke::hex, "08", 8},
        {"Enter (CR)", Stroke::key, "Enter", 13},
        {"line feed (Ctrl-J) is no Enter", Stroke::hex, "0a", 10},
        {"Alt+a: ESC and the key at once", Stroke::hex, "1b 61", 0},
        {"Alt+Enter", Stroke::hex, "1b 0d", 0},
        {"the key after an Alt+key is a key again", Stroke::key, "a", 97},
        // The keypad is in application mode: tmux sends ESC O M and ESC O q,
        // which rxvt sends for End with NumLock off.
        {"keypad Enter", Stroke::key, "KPEnter", 13},
        {"keypad 1 in application mode", Stroke::key, "KP1", 0},
        {"keypad minus", Stroke::key, "KP-", '-'},
        {"Home as ESC [ 1 ~", Stroke::hex, "1b 5b 31 7e", 0},
        {"Home as ESC [ H", Stroke::hex, "1b 5b 48", 0},
        {"keypad Down with NumLock off as ESC O r", Stroke::hex, "1b 4f 72", 0},
        {"rxvt's Shift+Delete", Stroke::hex, "1b 5b 33 24", 0},
        {"and the letter after it", Stroke::key, "x", 'x'},
        {"VT52's keypad 1", Stroke::hex, "1b 3f 71", 0},
        {"an 8-bit CSI Delete", Stroke::hex, "9b 33 7e", 0},
        {"Ctrl-L, the screen drawn anew", Stroke::key, "C-l", 12},
        {"an SGR mouse report", Stroke::hex, "1b 5b 3c 30 3b 31 30 3b 31 30 4d", 0},
        {"Ctrl-C is a key, not an interrupt", Stroke::key, "C-c", 3},
        {"Ctrl-\\ is a key, not a quit", Stroke::hex, "1c", 28},
        {"e acute as its code point", Stroke::text, "\u00e9", 0xe9},
        {"a character beyond code page 437", Stroke::text, "\u20ac", 0x20ac},
        {"a byte that is no UTF-8", Stroke::hex, "ff", 0},
        {"and the key after it", Stroke::key, "b", 'b'},
    };
    const std::size_t count = sizeof strokes / sizeof strokes[0];
    std::string steps = "draw";
    for (std::size_t i = 0; i <= count; ++i) steps += " read";  // one more for ESC
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    TmuxSession tmux(demo_command(log, steps), options_for(unicode_256));
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    ASSERT_TRUE(tmux.wait_for_text("Blinking"));

    for (std::size_t i = 0; i < count; ++i) {
        const Stroke& s = strokes[i];
        if (s.how == Stroke::key) tmux.send_keys({s.send});
        if (s.how == Stroke::hex) tmux.send_hex(s.send);
        if (s.how == Stroke::text) tmux.send_text(s.send);
        ASSERT_TRUE(log.wait_for_keys(i + 1)) << s.what;
        EXPECT_EQ(log.keys()[i], "key " + std::to_string(s.code)) << s.what;
    }

    // ESC alone is a key as soon as the short escape delay is over, long
    // before the second an ESC waits in curses.
    auto sent = std::chrono::steady_clock::now();
    tmux.send_keys({"Escape"});
    ASSERT_TRUE(log.wait_for_keys(count + 1));
    EXPECT_EQ(log.keys()[count], "key 27");
    auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - sent);
    EXPECT_LT(took.count(), 800);
    EXPECT_EQ(tmux.wait_for_exit(), 0);
}

TEST(TerminalKeys, TypedAheadKeysOutlastAPauseAndAreDiscardedBeforeAWait) {
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    TmuxSession tmux(demo_command(log, "draw pause:1000 read:0 pause:1000 discard read:300"),
                     options_for(unicode_256));
    ASSERT_TRUE(tmux.ok()) << tmux.error();

    ASSERT_TRUE(log.wait_for("> pause:1000"));
    tmux.send_keys({"x"});
    ASSERT_TRUE(log.wait_for_keys(1));
    EXPECT_EQ(log.keys()[0].substr(0, 7), "key 120");  // kept through the pause

    tmux.send_keys({"y"});  // during the second pause, then discarded
    ASSERT_TRUE(log.wait_for_keys(2));
    EXPECT_EQ(log.keys()[1].substr(0, 6), "key -1");
    EXPECT_EQ(tmux.wait_for_exit(), 0);
}

TEST(TerminalResize, RedrawsCentredOrClippedWithoutEndingTheWait) {
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    // 73 ticks from the tick in progress: at least 72 tick periods.
    TmuxSession tmux(demo_command(log, "draw hide wait:73 clear show"), options_for(unicode_256));
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    Grid grid = demo_grid();
    ASSERT_EQ(wait_until_shown(tmux, grid, 0, 0, unicode_256), "");

    ASSERT_TRUE(tmux.resize(100, 31));
    EXPECT_EQ(wait_until_shown(tmux, grid, 3, 10, unicode_256), "");
    ASSERT_TRUE(tmux.resize(60, 20));
    EXPECT_EQ(wait_until_shown(tmux, grid, 0, 0, unicode_256), "");
    EXPECT_FALSE(log.has("> clear")) << "the wait ended early";

    EXPECT_EQ(tmux.wait_for_exit(), 0);
    ASSERT_EQ(log.keys().size(), 1u);
    long long waited_ms = 0;
    EXPECT_EQ(std::sscanf(log.keys()[0].c_str(), "key -1 ms %lld", &waited_ms), 1) << log.keys()[0];
    EXPECT_GE(waited_ms, 72 * 65536LL * 1000 / 1193182);

    // The final clear leaves the terminal cleared, in its own colours, with
    // the cursor shown at the top.
    PaneScreen pane = tmux.capture();
    for (int row = 0; row < pane.height; ++row)
        for (int col = 0; col < pane.width; ++col)
            ASSERT_EQ(pane.at(row, col), PaneCell{}) << row << "," << col;
    EXPECT_EQ(tmux.cursor_row(), 0);
    EXPECT_EQ(tmux.cursor_col(), 0);
    EXPECT_TRUE(restored(tmux));
}

// A signal and the wait it comes in: a key wait, a countdown step, a pause.
struct SignalCase {
    int signal;
    const char* wait;
};

std::string signal_case_name(const ::testing::TestParamInfo<SignalCase>& info) {
    std::string wait = info.param.wait;
    return std::string(sigabbrev_np(info.param.signal)) + "_" + wait.substr(0, wait.find(':'));
}

const SignalCase signal_cases[] = {
    {SIGTERM, "read"}, {SIGHUP, "wait:1000"}, {SIGINT, "pause:30000"}, {SIGQUIT, "read"}};

class TerminalSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminalSignalTest, EndsTheWaitWithItsStatusAndRestoresTheTerminal) {
    const SignalCase& c = GetParam();
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    TmuxSession tmux(demo_command(log, std::string("draw hide ") + c.wait),
                     options_for(unicode_256));
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    ASSERT_TRUE(tmux.wait_for_text("Blinking"));
    ASSERT_TRUE(log.wait_for(std::string("> ") + c.wait));
    pid_t demo = tmux.find_process("kit_demo");
    ASSERT_GT(demo, 0);

    kill(demo, c.signal);
    EXPECT_EQ(tmux.wait_for_exit(), 128 + c.signal);
    EXPECT_EQ(log.lines().back(), std::string("> ") + c.wait) << "the wait did not end otherwise";
    EXPECT_TRUE(restored(tmux));
    EXPECT_NE(tmux.capture_text().find("Blinking"), std::string::npos) << "the last screen stays";
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignalTest, ::testing::ValuesIn(signal_cases),
                         signal_case_name);

// Runs a command as a job-control shell runs a job: in a process group of
// its own that has the terminal, so that a stop stops it (the pane's own
// process group is orphaned, and the kernel drops a SIGTSTP sent there).
// The shell stays waiting while the job is stopped.
const char job_shell[] =
    "python3 -c '\n"
    "import os, signal, sys\n"
    "signal.signal(signal.SIGTTOU, signal.SIG_IGN)\n"
    "pid = os.fork()\n"
    "if pid == 0:\n"
    "    os.setpgid(0, 0)\n"
    "    os.tcsetpgrp(0, os.getpid())\n"
    "    signal.signal(signal.SIGTTOU, signal.SIG_DFL)\n"
    "    os.execv(sys.argv[1], sys.argv[1:])\n"
    "while True:\n"
    "    _, status = os.waitpid(pid, os.WUNTRACED | os.WCONTINUED)\n"
    "    if os.WIFEXITED(status): sys.exit(os.WEXITSTATUS(status))\n"
    "    if os.WIFSIGNALED(status): sys.exit(128 + os.WTERMSIG(status))\n"
    "' ";

// What a shell does while its job is stopped: its own modes on the
// terminal, the keypad numeric, the screen cleared.
void act_as_the_shell(TmuxSession& tmux) {
    std::optional<std::string> shown = tmux.tmux({"display", "-p", "-t", "test", "#{pane_tty}"});
    ASSERT_TRUE(shown);
    std::string tty = shown->substr(0, shown->find('\n'));
    int fd = open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << tty;
    termios cooked;
    ASSERT_EQ(tcgetattr(fd, &cooked), 0);
    cooked.c_lflag |= ECHO | ICANON | ISIG;
    cooked.c_iflag |= ICRNL;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &cooked), 0);
    const std::string shell_bytes = "\033[?1l\033>\033[H\033[2J";
    ASSERT_EQ(write(fd, shell_bytes.data(), shell_bytes.size()),
              static_cast<ssize_t>(shell_bytes.size()));
    close(fd);
    ASSERT_TRUE(tmux.wait_until([&] {
        return !tmux.keypad_application_mode() &&
               tmux.capture_text().find("Blinking") == std::string::npos;
    }));
}

// A job-control stop: SIGTSTP, whose handler gives the terminal back, or
// SIGSTOP, which no handler sees (the terminal stays in the program's modes
// until the shell puts its own there).  Once continued, the program takes
// the terminal again (modes, keypad), draws the screen anew over whatever
// it shows by then, and the wait goes on.
class TerminalStop : public ::testing::TestWithParam<int> {};

TEST_P(TerminalStop, TakesTheTerminalAgainOnContinue) {
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    TmuxSession tmux(job_shell + demo_command(log, "draw hide read"), options_for(unicode_256));
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    ASSERT_EQ(wait_until_shown(tmux, demo_grid(), 0, 0, unicode_256), "");
    ASSERT_TRUE(log.wait_for("> read"));
    pid_t demo = tmux.find_process("kit_demo");
    ASSERT_GT(demo, 0);

    kill(demo, GetParam());
    if (GetParam() == SIGTSTP) {
        EXPECT_TRUE(tmux.wait_until([&] { return restored(tmux); }));
    }
    act_as_the_shell(tmux);

    kill(demo, SIGCONT);
    EXPECT_EQ(wait_until_shown(tmux, demo_grid(), 0, 0, unicode_256), "");
    termios modes;
    ASSERT_TRUE(tmux.pane_termios(modes));
    EXPECT_FALSE(modes.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_TRUE(tmux.keypad_application_mode());
    EXPECT_FALSE(tmux.cursor_visible());
    // A key without Enter after it reaches the program at once.
    ASSERT_TRUE(tmux.send_text("x"));
    EXPECT_EQ(tmux.wait_for_exit(), 0);
    ASSERT_EQ(log.keys().size(), 1u);
    EXPECT_EQ(log.keys()[0].rfind("key 120", 0), 0u) << log.keys()[0];
    EXPECT_TRUE(restored(tmux));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalStop, ::testing::Values(SIGTSTP, SIGSTOP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Ctrl-L draws the whole screen again, over whatever the terminal shows.
TEST(TerminalRedraw, CtrlLDrawsTheScreenAnew) {
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    TmuxSession tmux(demo_command(log, "draw hide read read"), options_for(unicode_256));
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    ASSERT_EQ(wait_until_shown(tmux, demo_grid(), 0, 0, unicode_256), "");
    ASSERT_TRUE(log.wait_for("> read"));
    // A kernel message on the line: text over the screen.
    ASSERT_TRUE(tmux.tmux({"send-keys", "-t", "test", "-R"}));
    ASSERT_TRUE(
        tmux.wait_until([&] { return tmux.capture_text().find("Blinking") == std::string::npos; }));

    ASSERT_TRUE(tmux.send_keys({"C-l"}));
    EXPECT_EQ(wait_until_shown(tmux, demo_grid(), 0, 0, unicode_256), "");
    ASSERT_TRUE(tmux.send_text("x"));
    EXPECT_EQ(tmux.wait_for_exit(), 0);
    ASSERT_EQ(log.keys().size(), 2u);
    EXPECT_EQ(log.keys()[0].rfind("key 12", 0), 0u) << log.keys()[0];
}

TEST(TerminalExit, ExitWithoutAWaitStillShowsTheLastScreen) {
    // As when KV.BAT cannot be written: exit(1) straight after drawing.
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    TmuxSession tmux(demo_command(log, "draw hide exit:1"), options_for(unicode_256));
    ASSERT_TRUE(tmux.ok()) << tmux.error();

    EXPECT_EQ(tmux.wait_for_exit(), 1);
    EXPECT_EQ(differences(tmux.capture(), demo_grid(), 0, 0, unicode_256), "");
    EXPECT_TRUE(restored(tmux));
}

TEST(TerminalExit, AHangUpEndsTheInputAndLaterWaitsRunOut) {
    // Started with SIGHUP ignored (nohup): the hang-up is no signal, the
    // terminal's input just ends.
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    TmuxSession tmux("trap '' HUP; " + demo_command(log, "draw hide read read:300 read"),
                     options_for(unicode_256));
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    ASSERT_TRUE(tmux.wait_for_text("Blinking"));
    ASSERT_TRUE(log.wait_for("> read"));

    tmux.tmux({"kill-server"});
    ASSERT_TRUE(log.wait([&] { return log.keys().size() == 3; })) << log.keys().size();
    std::vector<std::string> keys = log.keys();
    EXPECT_EQ(keys[0], "key 27") << "a wait without deadline";
    long long waited_ms = 0;
    ASSERT_EQ(std::sscanf(keys[1].c_str(), "key -1 ms %lld", &waited_ms), 1) << keys[1];
    EXPECT_GE(waited_ms, 300);
    EXPECT_EQ(keys[2], "key 27");
}

class TerminalFallbackTest : public ::testing::TestWithParam<const char*> {};

// Nothing can be drawn: one line says so, and the keys act as they are
// typed, with no Enter after them and no echo; the terminal's modes are
// given back at the end.
TEST_P(TerminalFallbackTest, SaysSoAndReadsTheKeysAsTyped) {
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    TmuxOptions options;
    options.term = GetParam();
    TmuxSession tmux(demo_command(log, "draw read read read read read read read read read:200"),
                     options);
    ASSERT_TRUE(tmux.ok()) << tmux.error();
    ASSERT_TRUE(log.wait_for("> read"));

    const Stroke strokes[] = {
        {"digit", Stroke::key, "7", 55},
        {"Enter (CR)", Stroke::key, "Enter", 13},
        {"line feed", Stroke::hex, "0a", 10},
        {"Alt+a", Stroke::hex, "1b 61", 0},
        {"cursor key", Stroke::key, "Up", 0},
        {"Home as ESC [ 1 ~", Stroke::hex, "1b 5b 31 7e", 0},
        // No signal keys, as on a drawn terminal.
        {"Ctrl-C is a key", Stroke::key, "C-c", 3},
        {"Ctrl-\\ is a key", Stroke::hex, "1c", 28},
    };
    for (std::size_t i = 0; i < sizeof strokes / sizeof strokes[0]; ++i) {
        const Stroke& s = strokes[i];
        if (s.how == Stroke::key) tmux.send_keys({s.send});
        if (s.how == Stroke::hex) tmux.send_hex(s.send);
        ASSERT_TRUE(log.wait_for_keys(i + 1)) << s.what;
        EXPECT_EQ(log.keys()[i], "key " + std::to_string(s.code)) << s.what;
    }
    EXPECT_EQ(tmux.wait_for_exit(), 0);
    std::vector<std::string> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("backend headless"), std::string::npos) << lines[0];
    std::string shown = tmux.capture_text();
    std::string term = GetParam();
    std::string said = "korval: cannot draw on this terminal (" +
                       (term.empty() ? "TERM is not set" : "TERM=" + term) + "); keys act as typed";
    std::size_t first_line_end = shown.find('\n');
    std::string first_line = shown.substr(0, first_line_end);
    EXPECT_EQ(first_line.substr(0, first_line.find_last_not_of(' ') + 1), said);
    EXPECT_EQ(shown.find_first_not_of(" \n", first_line_end), std::string::npos)
        << "nothing is drawn or echoed:\n"
        << shown;
    termios modes;
    ASSERT_TRUE(tmux.pane_termios(modes));
    EXPECT_TRUE((modes.c_lflag & ECHO) && (modes.c_lflag & ICANON) && (modes.c_lflag & ISIG) &&
                (modes.c_iflag & ICRNL));
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalFallbackTest,
                         ::testing::Values("no-such-terminal", "", "dumb"), [](const auto& info) {
                             std::string name = info.param;
                             return name.empty()     ? std::string("unset")
                                    : name == "dumb" ? name
                                                     : "unknown";
                         });

}  // namespace
}  // namespace korval
