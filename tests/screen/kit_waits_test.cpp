// The kit's waits over a terminal's bytes as they arrive (DecodedInput on
// scripted bytes and the fake clock): a key cut by a countdown step's
// deadline is one key, dropped whole at the next step; a resize, a
// continued job and Ctrl-L draw the screen anew without ending the wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit_fixture.h"
#include "screen/decoded_input.h"
#include "screen/keys.h"
#include "support/scripted_input.h"

namespace korval::testing {
namespace {

constexpr nanoseconds_t ms = 1'000'000;
constexpr int step_ticks = 18;

class TerminalWaits : public ::testing::Test {
   protected:
    TerminalWaits() { _winfo = WindowInfo{}; }

    // Two steps of the countdown; what each wait returned.
    std::vector<int> two_steps() {
        int first = waitkeyt(step_ticks);
        int second = waitkeyt(step_ticks);
        return {first, second};
    }

    FakeClock clock;
    ScriptedBytes bytes{clock};
    DecodedInput keys{bytes, clock,
                      KeyStream(utf8_charset(), KeyStream::Source::terminal, escape_delay_ns)};
    RecordingDisplay display;
    Kit kit{keys, clock, &display};
    KitScope scope{kit};
};

// Keys whose bytes, typed as digits or letters, would pick an item: the
// VT220's Delete and F5 ("3~" and "5~" after the cut), Page Down, the
// keypad with NumLock off, Alt with a digit, and the other forms.
struct KeyBytes {
    const char* name;
    std::string bytes;
    int code = key_none;  // the key read whole
};
void PrintTo(const KeyBytes& key, std::ostream* out) {
    *out << key.name;
}
const KeyBytes cut_keys[] = {
    {"delete", "\x1b[3~"},
    {"f5", "\x1b[15~"},
    {"page_down", "\x1b[6~"},
    {"ctrl_page_down", "\x1b[6;5~"},
    {"keypad_down_numlock_off", "\x1bOr"},
    {"keypad_delete_numlock_off", "\x1bOn"},
    {"keypad_7_vt52", "\x1b?w"},
    {"alt_1", "\0331"},
    {"alt_3", "\0333"},
    {"alt_delete", "\x1b\x1b[3~"},
    {"rxvt_shift_delete", "\x1b[3$"},
    {"linux_f1", "\x1b[[A"},
    {"eight_bit_delete", "\2333~"},
    {"eight_bit_f1", "\217P"},
    {"e_acute", "\xc3\xa9", 0xe9},
};

class CutAtADeadline : public TerminalWaits, public ::testing::WithParamInterface<KeyBytes> {};

// Every split of the key's bytes, 6 ms before and after the first step's
// deadline: the first step runs out, the second drops the key whole.
TEST_P(CutAtADeadline, EverySplitIsOneKeyDroppedWhole) {
    const std::string& key = GetParam().bytes;
    nanoseconds_t deadline = tick_start(step_ticks);
    for (std::size_t split = 1; split < key.size(); ++split) {
        SCOPED_TRACE("split after byte " + std::to_string(split));
        clock.set_ns(0);
        bytes.bytes(deadline - 6 * ms, key.substr(0, split));
        bytes.bytes(deadline + 6 * ms, key.substr(split));
        bytes.bytes(deadline + 500 * ms, "x");
        EXPECT_EQ(waitkeyt(step_ticks), key_timeout);
        EXPECT_EQ(clock.now_ns(), deadline);
        EXPECT_EQ(waitkeyt(step_ticks), 'x') << "the key's tail came as keys of its own";
        clock.set_ns(tick_start(3 * step_ticks));
        keys.discard_typeahead();
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, CutAtADeadline, ::testing::ValuesIn(cut_keys),
                         [](const auto& info) { return std::string(info.param.name); });

// A key typed on a serial line: its bytes `byte_ns` apart (ten bits each),
// the first `offset_ns` from the step's deadline.
struct PacedCase {
    const char* name;
    long baud;
};
void PrintTo(const PacedCase& line, std::ostream* out) {
    *out << line.name;
}

class PacedAroundADeadline : public TerminalWaits,
                             public ::testing::WithParamInterface<PacedCase> {};

// 18 start offsets, from the key ending 2 ms before the deadline to it
// starting 2 ms after: at most one key, the key whole, and none where the
// deadline cut it.
TEST_P(PacedAroundADeadline, NoOffsetTypesADigit) {
    nanoseconds_t byte_ns = 10 * 1'000'000'000LL / GetParam().baud;
    nanoseconds_t deadline = tick_start(step_ticks);
    for (const KeyBytes& key : cut_keys) {
        auto last_byte = static_cast<nanoseconds_t>(key.bytes.size() - 1) * byte_ns;
        nanoseconds_t earliest = -last_byte - 2 * ms, latest = 2 * ms;
        for (int i = 0; i < 18; ++i) {
            nanoseconds_t offset = earliest + (latest - earliest) * i / 17;
            SCOPED_TRACE(std::string(key.name) + " from " + std::to_string(offset / 1000) + " us");
            clock.set_ns(0);
            for (std::size_t b = 0; b < key.bytes.size(); ++b)
                bytes.bytes(deadline + offset + static_cast<nanoseconds_t>(b) * byte_ns,
                            key.bytes.substr(b, 1));
            std::vector<int> got = two_steps();
            bool cut = offset < 0 && offset + last_byte >= 0;
            if (cut) {
                EXPECT_EQ(got, (std::vector<int>{key_timeout, key_timeout}));
            } else {
                int shown = 0;
                for (int result : got) {
                    EXPECT_TRUE(result == key_timeout || result == key.code) << result;
                    shown += result == key.code;
                }
                EXPECT_LE(shown, 1);
            }
            clock.set_ns(tick_start(3 * step_ticks));
            keys.discard_typeahead();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, PacedAroundADeadline,
                         ::testing::Values(PacedCase{"baud_1200", 1200},
                                           PacedCase{"baud_9600", 9600}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalWaits, AnEscapeAndAKeyWithinTheDelayAreOneAltKey) {
    bytes.bytes(5 * ms, "\x1b");
    bytes.bytes(20 * ms, "2");
    EXPECT_EQ(kit.read_key(no_deadline), key_none);
    bytes.bytes(100 * ms, "\x1b");
    bytes.bytes(100 * ms + escape_delay_ns + ms, "2");
    EXPECT_EQ(kit.read_key(no_deadline), key_esc);
    EXPECT_EQ(kit.read_key(no_deadline), '2');
}

TEST_F(TerminalWaits, KeysTypedBeforeAStepAreDroppedAndOneTypedDuringItCounts) {
    bytes.bytes(1 * ms, "12\x1b[6~");
    bytes.bytes(tick_start(2) + ms, "\x1b[5~");
    bytes.bytes(tick_start(3), "7");
    clock.set_tick(2);
    EXPECT_EQ(waitkeyt(step_ticks), key_none);
    EXPECT_EQ(waitkeyt(step_ticks), '7');
}

// The events of a wait and Ctrl-L: the display is told to start afresh
// and handed every cell, and the wait goes on to its own end.
TEST_F(TerminalWaits, AResizeOrAContinueRedrawsAndTheWaitGoesOn) {
    wopen(0, 0, 2, 9, box_single, 7, 7);
    bytes.event(5 * ms, ByteInput::Wakeup::resized);
    bytes.event(9 * ms, ByteInput::Wakeup::resumed);
    EXPECT_EQ(waitkeyt(2), key_timeout);
    EXPECT_EQ(clock.now_ns(), tick_start(2));
    EXPECT_EQ(display.afresh, 2);
    EXPECT_EQ(display.changes,
              (std::vector<std::size_t>{screen_rows * screen_cols, screen_rows * screen_cols,
                                        screen_rows * screen_cols}));

    bytes.event(tick_start(3), ByteInput::Wakeup::resumed);
    sleep(1);
    EXPECT_EQ(display.afresh, 3);
    EXPECT_EQ(clock.now_ns(), tick_start(2) + 1'000'000'000);
}

TEST_F(TerminalWaits, ACtrlLInTheMenuRedrawsAndTakesItsStep) {
    wopen(0, 0, 2, 9, box_single, 7, 7);
    bytes.bytes(tick_start(1), "\x0c");
    EXPECT_EQ(waitkeyt(step_ticks), key_redraw);
    EXPECT_EQ(display.afresh, 1);
    EXPECT_EQ(display.changes.back(), static_cast<std::size_t>(screen_rows * screen_cols));
}

TEST_F(TerminalWaits, ACtrlLInAFieldRedrawsAndTypesNothing) {
    wopen(0, 0, 2, 19, box_single, 7, 7);
    bytes.bytes(0, "ab\014c\r");
    char field[11];
    EXPECT_EQ(wgetns(field, 10), 0);
    EXPECT_STREQ(field, "abc");
    EXPECT_EQ(display.afresh, 1);
    EXPECT_EQ(display.beeps, 0);
    EXPECT_EQ(display.last_grid.text(1, 1, 1, 4), "abc \n");
}

// A resize that comes while typeahead is dropped is not lost.
TEST_F(TerminalWaits, AnEventDuringADiscardIsReportedByTheWait) {
    wopen(0, 0, 2, 9, box_single, 7, 7);
    kit.present();
    bytes.bytes(0, "9");
    bytes.event(0, ByteInput::Wakeup::resized);
    clock.set_ns(ms);
    EXPECT_EQ(waitkeyt(1), key_timeout);
    EXPECT_EQ(display.afresh, 1);
}

TEST_F(TerminalWaits, TheEndOfInputEndsAFieldAsEscAndAStepRunsOut) {
    wopen(0, 0, 2, 19, box_single, 7, 7);
    bytes.bytes(0, "ab");
    char field[11];
    EXPECT_EQ(wgetns(field, 10), kit_escape);
    EXPECT_STREQ(field, "");
    EXPECT_EQ(waitkeyt(step_ticks), key_timeout);
    EXPECT_EQ(clock.now_ns(), tick_start(step_ticks));
}

}  // namespace
}  // namespace korval::testing
