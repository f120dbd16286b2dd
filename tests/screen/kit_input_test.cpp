// Keys and time: waitkeyt and sleep against the fake clock, line input with
// scripted keys, and the scripted keyboard itself.
#include <string>
#include <vector>

#include "kit_fixture.h"

namespace korval::testing {
namespace {

// Drives waitkeyt, sleep and wgetns through the fixture's fake clock and scripted keyboard, so
// time moves when a call waits and not while the test runs. A test sets the clock, queues keys
// with the tick each is typed at, makes the call, then checks the result, where the clock stopped
// and how many keys are left. The clock must be set before the wait, since the deadline is counted
// from its current tick. Two tests use the scripted keyboard alone, because the rest rely on how
// it behaves when the script runs out.
constexpr double tick_ns = 65536.0 * 1e9 / 1193182.0;

// Each start_ns must fall inside tick 100, whose length is about 54.9 ms, because the deadline
// checked below is fixed at tick 118.
struct TimeoutCase {
    const char* name;
    nanoseconds_t start_ns;
};

class WaitTimeoutTest : public KitTest, public ::testing::WithParamInterface<TimeoutCase> {};

// Eighteen ticks counted from the tick in progress: the wait ends where tick
// 118 begins, wherever inside tick 100 it started.
TEST_P(WaitTimeoutTest, EndsEighteenTicksAfterTheTickInProgressBegan) {
    clock.set_ns(GetParam().start_ns);
    // An assertion that stops the test: from any other starting tick the checks against tick 118
    // would mean nothing.
    ASSERT_EQ(clock.ticks(), 100);
    EXPECT_EQ(waitkeyt(18), -1);
    EXPECT_EQ(clock.now_ns(), tick_start(118));
    double lasted_ns = static_cast<double>(clock.now_ns() - GetParam().start_ns);
    // The shortest wait is the end_of_tick case: it starts 1 ns before tick 101, so it lasts the
    // 17 ticks from 101 to 118 and that one nanosecond more. The bound is therefore strict.
    EXPECT_GT(lasted_ns, 17 * tick_ns);
    EXPECT_LE(lasted_ns, 18 * tick_ns + 1.0);  // tick starts are rounded up to the nanosecond
}

INSTANTIATE_TEST_SUITE_P(
    Starts, WaitTimeoutTest,
    ::testing::Values(TimeoutCase{"at_tick_start", tick_start(100)},
                      TimeoutCase{"mid_tick",
                                  tick_start(100) + static_cast<nanoseconds_t>(0.5 * tick_ns)},
                      TimeoutCase{"end_of_tick", tick_start(101) - 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The first wait starts 1000 ns into tick 7 and ends as tick 25 begins; the next runs from there
// to 43, and the tenth ends at 187. The offset inside the first tick is lost at once, so repeated
// waits do not drift.
TEST_F(KitTest, SuccessiveWaitsStepEighteenTicksEach) {
    clock.set_ns(tick_start(7) + 1000);
    for (int step = 1; step <= 10; ++step) {
        EXPECT_EQ(waitkeyt(18), -1);
        EXPECT_EQ(clock.ticks(), 7 + 18 * step);
    }
}

struct KeyCase {
    const char* name;
    int code;
    long at_tick;  // -1: typed when the wait begins
    // waitkeyt gives -1 for a timeout and 0 for the cursor key case, so a caller has to compare
    // with -1 and not test for zero.
    int result;
    long end_tick;
};

class WaitKeyTest : public KitTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(WaitKeyTest, ReturnsTheKeysCodeWhenItComes) {
    const KeyCase& c = GetParam();
    // Starting in tick 100 puts the deadline at the start of tick 118. A key typed in tick 117 is
    // still returned, while one typed in tick 118 loses to the timeout.
    clock.set_tick(100);
    keys.key(c.code, c.at_tick);
    EXPECT_EQ(waitkeyt(18), c.result);
    EXPECT_EQ(clock.ticks(), c.end_tick);
}

INSTANTIATE_TEST_SUITE_P(Codes, WaitKeyTest,
                         ::testing::Values(KeyCase{"enter", 13, 105, 13, 105},
                                           KeyCase{"digit", '7', 101, '7', 101},
                                           KeyCase{"cursor_key", 0, 110, 0, 110},
                                           KeyCase{"letter_at_once", 'q', -1, 'q', 100},
                                           KeyCase{"in_the_last_tick", 27, 117, 27, 117},
                                           KeyCase{"at_the_deadline_is_late", 13, 118, -1, 118},
                                           KeyCase{"later_still", 13, 200, -1, 118}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys whose tick has already come when the wait begins are dropped, even those of the current
// tick, so a key pressed for an earlier screen cannot answer this one.
TEST_F(KitTest, WaitDiscardsKeysTypedBeforeIt) {
    clock.set_tick(100);
    keys.key('1', 40);   // typed while the menu was drawn
    keys.key('2', 100);  // typed in the tick the wait starts in
    keys.key('3', 104);
    EXPECT_EQ(waitkeyt(18), '3');
    EXPECT_EQ(keys.pending(), 0u);

    keys.key('4', 110);  // between two waits: stale when the next one begins
    // Moving the clock past tick 110 makes '4' old before the wait starts. The wait then runs its
    // full length, from 112 to 130.
    clock.set_tick(112);
    EXPECT_EQ(waitkeyt(18), -1);
    EXPECT_EQ(clock.ticks(), 130);
}

TEST_F(KitTest, WaitShowsTheScreenFirst) {
    wopen(1, 1, 3, 4, box_single, 30, 28);
    wcenters(0, 28, "10");
    EXPECT_EQ(waitkeyt(18), -1);
    // The display is presented once for the whole wait, although nothing here calls present
    // itself. The assertion comes first because last_grid holds no frame until then.
    ASSERT_EQ(display.presents, 1);
    EXPECT_EQ(display.last_grid.text(1, 1, 3, 4), picture({"┌──┐", "│10│", "└──┘"}));
}

// Unlike waitkeyt, sleep does not round to a tick: it starts partway through tick 2 and ends
// exactly 3,000,000,000 ns later. It also shows the screen, and it leaves both keys for the next
// reader, including 'a', which was typed before it began.
TEST_F(KitTest, SleepWaitsWholeSecondsAndLeavesKeysQueued) {
    clock.set_ns(123456789);
    keys.key('a', 2);
    keys.key('b');
    sleep(3);
    EXPECT_EQ(clock.now_ns(), 123456789 + 3000000000LL);
    EXPECT_EQ(keys.pending(), 2u);
    EXPECT_EQ(display.presents, 1);
    sleep(0);
    EXPECT_EQ(clock.now_ns(), 123456789 + 3000000000LL);
}

// With no deadline an empty script answers 27, the Esc code, without moving the clock, so a loop
// reading keys can end. With a deadline it moves the clock there and answers -1, as for a timeout.
TEST(ScriptedKeyboardTest, EndOfScriptActsAsEndOfInput) {
    FakeClock clock;
    ScriptedKeyboard keys(clock);
    clock.set_tick(5);
    EXPECT_EQ(keys.read_key(no_deadline), 27);
    EXPECT_EQ(clock.ticks(), 5);
    EXPECT_EQ(keys.read_key(tick_start(9)), -1);
    EXPECT_EQ(clock.now_ns(), tick_start(9));
    keys.pause(tick_start(3));  // a deadline already past moves nothing
    EXPECT_EQ(clock.ticks(), 9);
}

TEST(ScriptedKeyboardTest, KeysComeInScriptOrderAtTheirTicks) {
    FakeClock clock;
    ScriptedKeyboard keys(clock);
    keys.type("ab", 3);
    keys.key('c');
    // Script order wins over tick order: 'd' is for tick 1 but waits behind 'c', and reading it
    // does not turn the clock back from 3.
    keys.key('d', 1);  // already typed when read: comes at once
    EXPECT_EQ(keys.read_key(no_deadline), 'a');
    EXPECT_EQ(clock.ticks(), 3);
    EXPECT_EQ(keys.read_key(no_deadline), 'b');
    EXPECT_EQ(keys.read_key(no_deadline), 'c');
    EXPECT_EQ(keys.read_key(no_deadline), 'd');
    EXPECT_EQ(clock.ticks(), 3);
}

struct LineCase {
    const char* name;
    // When these run out without 13 or 27, the scripted keyboard supplies 27, which is why
    // input_ends expects the same outcome as escape_empties.
    std::vector<int> keys;
    // Counts characters without the terminating null, so the buffer needs one byte more.
    int maxchars;
    const char* line;
    int result;
    const char* echo;  // the interior row afterwards
};

class LineInputTest : public KitTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineInputTest, ReadsPrintableCharactersUntilEnterOrEsc) {
    const LineCase& c = GetParam();
    wopen(0, 0, 2, 11, box_single, 30, 28);
    // The echo starts at interior column 2, which accounts for the two leading blanks in the
    // expected rows.
    wgotoxy(0, 2);
    for (int k : c.keys) keys.key(k);
    char line[16];
    // Leaves no null in the buffer, so the string comparison depends on wgetns writing one, even
    // for an empty line or a length of zero.
    std::fill(std::begin(line), std::end(line), '#');
    EXPECT_EQ(wgetns(line, c.maxchars), c.result);
    EXPECT_EQ(_winfo.errno_, c.result);
    EXPECT_STREQ(line, c.line);
    EXPECT_EQ(text(1, 1, 1, 10), std::string(c.echo) + "\n");
}

// At the limit further characters are refused but backspace still works: with room for three, a,
// b, c are taken, d is refused, 8 removes c and x takes its place, giving "abx". Codes from ' ' to
// '~' are accepted; 31, 127 and 200 are skipped and use up no room. Esc empties the buffer and
// also wipes the echo.
INSTANTIATE_TEST_SUITE_P(
    Keys, LineInputTest,
    ::testing::Values(
        LineCase{"enter", {'a', 'b', 'c', 13}, 5, "abc", 0, "  abc     "},
        LineCase{"empty_enter", {13}, 5, "", 0, "          "},
        LineCase{"backspace", {'a', 'b', 'x', 8, 'c', 13}, 5, "abc", 0, "  abc     "},
        LineCase{"backspace_on_empty", {8, 8, 'a', 13}, 5, "a", 0, "  a       "},
        LineCase{"escape_empties", {'a', 'b', 'c', 27}, 5, "", kit_escape, "          "},
        LineCase{"limit", {'a', 'b', 'c', 'd', 'e', 13}, 3, "abc", 0, "  abc     "},
        LineCase{
            "limit_then_backspace", {'a', 'b', 'c', 'd', 8, 'x', 13}, 3, "abx", 0, "  abx     "},
        LineCase{
            "keys_without_character", {0, 'a', 9, 200, 127, 1, 'b', 13}, 5, "ab", 0, "  ab      "},
        LineCase{"printable_range_ends", {31, ' ', '~', 13}, 5, " ~", 0, "   ~      "},
        LineCase{"zero_length", {'a', 13}, 0, "", 0, "          "},
        LineCase{"input_ends", {'a', 'b'}, 5, "", kit_escape, "          "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KitTest, LineInputEchoWrapsAndBackspaceFollowsItBack) {
    wopen(0, 0, 3, 6, box_single, 30, 28);  // interior: 2 rows of 5
    wgotoxy(0, 3);
    // From screen cell (1,4), a and b fill the first row and c and d go to the second. Three
    // backspaces erase d, c and b, stepping back over the row break to (1,5), where x lands before
    // y wraps again.
    keys.type("abcd");
    keys.type("\b\b\b");
    keys.type("xy\r");
    char line[11];
    EXPECT_EQ(wgetns(line, 10), kit_ok);
    EXPECT_STREQ(line, "axy");
    EXPECT_EQ(text(1, 1, 2, 5), picture({"   ax", "y    "}));
    EXPECT_EQ(attrs({{28, 'i'}}, 1, 1, 2, 5), picture({"iiiii", "iiiii"}));

    // The screen is shown before every key, with the cursor after the echo.
    std::vector<std::pair<int, int>> seen;
    for (const CursorState& c : display.cursors) seen.emplace_back(c.row, c.col);
    // Ten positions for ten keys, the first taken before 'a' and the last before Enter. Enter
    // itself brings no further frame.
    std::vector<std::pair<int, int>> expected{{1, 4}, {1, 5}, {2, 1}, {2, 2}, {2, 3},
                                              {2, 2}, {2, 1}, {1, 5}, {2, 1}, {2, 2}};
    EXPECT_EQ(seen, expected);
}

// The fourth character fills the row and scrolls it away, so just "ef" is left on screen. The line
// comes from the buffer and not from the cells, so it is still complete.
TEST_F(KitTest, LineInputPastTheBottomScrollsAndStillReadsTheWholeLine) {
    wopen(0, 0, 0, 3, box_none, 7, 30);  // a one-row window of 4
    keys.type("abcdef\r");
    char line[11];
    EXPECT_EQ(wgetns(line, 10), kit_ok);
    EXPECT_STREQ(line, "abcdef");
    EXPECT_EQ(text(0, 0, 0, 3), "ef  \n");
}

// A null buffer or a negative length is refused before a key is read: both keys stay queued for
// the next call and the caller's buffer keeps its text.
TEST_F(KitTest, LineInputRejectsBadBuffersWithoutReading) {
    wopen(0, 0, 2, 11, box_single, 30, 28);
    keys.type("a\r");
    char line[4] = "old";
    EXPECT_EQ(wgetns(nullptr, 3), kit_bad_argument);
    EXPECT_EQ(wgetns(line, -1), kit_bad_argument);
    EXPECT_STREQ(line, "old");
    EXPECT_EQ(keys.pending(), 2u);
}

}  // namespace
}  // namespace korval::testing
