// kit_demo on a pseudo-terminal, byte by byte: the keypad's and Alt's modes
// each terminal gets and gets back, and what a description or the line's
// speed changes in the frame's bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <optional>
#include <string>

#include "support/pty_process.h"
#include "terminal_test_support.h"
#include "terminfo_folder.h"

namespace korval {
namespace {

using testing::PtyOptions;
using testing::PtyProcess;

// kit_demo on a pty with `steps`, after its screen is shown and it waits:
// `then` typed, and everything it wrote by its end.
struct DemoRun {
    std::string output;
    std::optional<int> exit_code;
    bool flow_control = true;  // IXON, while it waited
};

DemoRun run_demo(const PtyOptions& options, const std::string& then = "x") {
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    PtyProcess demo({KIT_DEMO, log.path(), "draw", "hide", "read"}, options);
    DemoRun run;
    if (!demo.ok() || !log.wait_for("> read")) return run;
    demo.read_until(
        [](const std::string& out) { return out.find("Blinking") != std::string::npos; });
    termios modes;
    run.flow_control = demo.modes(modes) && (modes.c_iflag & IXON);
    demo.type(then);
    run.exit_code = demo.wait_for_exit();
    run.output = demo.output();
    return run;
}

struct ModeCase {
    const char* term;
    const char* entering;  // what the output starts with
    const char* leaving;   // what it gives back, in this order
    bool escape_meta;      // xterm's mode 1036 is set
};

std::string mode_case_name(const ::testing::TestParamInfo<ModeCase>& info) {
    std::string name = info.param.term;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

class TerminalModesTest : public ::testing::TestWithParam<ModeCase> {};

// Numeric keypad everywhere but in tmux and screen (whose numeric keypad
// sends LF for Enter); Alt as ESC where xterm's meta switch is described.
TEST_P(TerminalModesTest, SetsTheKeypadAndAltForTheRunAndGivesThemBack) {
    const ModeCase& c = GetParam();
    PtyOptions options;
    options.term = c.term;
    DemoRun run = run_demo(options);
    ASSERT_EQ(run.exit_code, 0);
    const std::string& out = run.output;
    EXPECT_EQ(out.rfind(c.entering, 0), 0u) << ::testing::PrintToString(out.substr(0, 40));
    std::size_t left = out.rfind(c.leaving);
    EXPECT_NE(left, std::string::npos);
    EXPECT_GT(left, std::string(c.entering).size()) << "given back at the end";
    bool application = std::string(c.entering).find("\033=") != std::string::npos;
    if (!application) {
        EXPECT_EQ(out.find("\033="), std::string::npos) << "no application keypad";
    }
    EXPECT_EQ(out.find("\033[?1036h") != std::string::npos, c.escape_meta);
    EXPECT_EQ(out.find("\033[?1034l"), std::string::npos) << "the meta key never dropped";
    EXPECT_FALSE(run.flow_control) << "a pty takes Ctrl-S as a key";
}

INSTANTIATE_TEST_SUITE_P(
    Terms, TerminalModesTest,
    ::testing::Values(ModeCase{"xterm-256color", "\033[?1l\033>\033[?1036s\033[?1036h",
                               "\033[?1l\033>\033[?1036r", true},
                      ModeCase{"mlterm", "\033[?1l\033>\033[?1036s\033[?1036h",
                               "\033[?1l\033>\033[?1036r", true},
                      ModeCase{"rxvt-unicode-256color", "\033>", "\033>", false},
                      ModeCase{"tmux-256color", "\033[?1h\033=", "\033[?1l\033>", false},
                      ModeCase{"screen", "\033[?1h\033=", "\033[?1l\033>", false},
                      ModeCase{"linux", "\033>", "\033>", false},
                      ModeCase{"vt220", "\033>", "\033>", false}),
    mode_case_name);

// A stop gives Alt and the keypad back as an exit does and continuing
// takes them again; an exit signal gives them back for good.
TEST(TerminalModes, AreGivenBackOnAStopAndOnAnExitSignal) {
    const std::string given_back = "\033[?1l\033>\033[?1036r";
    const std::string taken = "\033[?1l\033>\033[?1036s\033[?1036h";
    ScratchFolder scratch;
    DemoLog log(scratch.path() + "/log");
    PtyOptions options;
    options.term = "xterm-256color";
    PtyProcess demo({KIT_DEMO, log.path(), "draw", "hide", "read"}, options);
    ASSERT_TRUE(demo.ok());
    ASSERT_TRUE(log.wait_for("> read"));
    ASSERT_TRUE(demo.read_until(
        [](const std::string& out) { return out.find("Blinking") != std::string::npos; }));
    std::size_t before_stop = demo.output().size();

    // The child leads its session, so its process group is orphaned: the
    // kernel drops the stop itself, and the handler goes on at once as on
    // a continue.
    kill(demo.pid(), SIGTSTP);
    EXPECT_TRUE(demo.read_until([&](const std::string& out) {
        std::size_t at = out.find(given_back, before_stop);
        return at != std::string::npos && out.find(taken, at) != std::string::npos;
    }));
    std::size_t before_term = demo.output().size();

    kill(demo.pid(), SIGTERM);
    EXPECT_EQ(demo.wait_for_exit(), 128 + SIGTERM);
    EXPECT_NE(demo.output().find(given_back, before_term), std::string::npos);
}

bool has_byte_above_127(const std::string& bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// At 19200 baud or less a UTF-8 screen's frames and shades come from the
// terminal's line-drawing set, one byte a cell; faster, they are UTF-8.
TEST(TerminalSlowLine, DrawsFramesAndShadesFromTheLineDrawingSet) {
    struct SpeedCase {
        speed_t speed;
        bool line_drawing;
    };
    for (SpeedCase c :
         {SpeedCase{B9600, true}, SpeedCase{B19200, true}, SpeedCase{B38400, false}}) {
        PtyOptions options;
        options.term = "vt220";
        options.speed = c.speed;
        DemoRun run = run_demo(options);
        ASSERT_EQ(run.exit_code, 0) << c.speed;
        // The demo's text is ASCII: only its frames and shades could be UTF-8.
        EXPECT_EQ(has_byte_above_127(run.output), !c.line_drawing) << c.speed;
        EXPECT_EQ(run.output.find("\033(0") != std::string::npos, c.line_drawing) << c.speed;
    }
}

TEST(TerminalSlowLine, SendsRunsOfACharacterOnceWhereTheTerminalRepeats) {
    PtyOptions options;
    options.term = "xterm-256color";  // rep=%p1%c\E[%p2%{1}%-%db
    options.speed = B9600;
    DemoRun run = run_demo(options);
    ASSERT_EQ(run.exit_code, 0);
    // A row of the shaded background: 'a' and 78 more of it (the last
    // column is drawn on its own).
    EXPECT_NE(run.output.find("a\033[78b"), std::string::npos);

    options.speed = B38400;
    run = run_demo(options);
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output.find("b\033"), std::string::npos);
}

// A crafted acsc pairs letters with controls and bytes above 127: those
// pairs are left out, and the cells drawn with their ASCII stand-ins.
TEST(TerminalDescription, IgnoresLineDrawingPairsOutsidePrintableAscii) {
    TerminfoFolder terminfo;
    ASSERT_TRUE(
        terminfo.compile("korval-acsc|vt220 with a crafted acsc,\n"
                         "\tacsc=a\\377q\\001\\001qxx, use=vt220,\n"));
    PtyOptions options;
    options.term = "korval-acsc";
    options.lang = "C";
    options.env = {{"TERMINFO", terminfo.path()}};
    DemoRun run = run_demo(options);
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output.find('\001'), std::string::npos);
    EXPECT_EQ(run.output.find('\377'), std::string::npos);
    EXPECT_NE(run.output.find("------"), std::string::npos) << "horizontal lines as '-'";
    EXPECT_NE(run.output.find("\033(0x"), std::string::npos) << "vertical lines from the set";
}

}  // namespace
}  // namespace korval
