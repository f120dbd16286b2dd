// The key decoder: the bytes of every kind of key, whole or split over
// reads, against the keys they are.
#include "screen/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korval {
namespace {

// Times in this test are plain nanosecond counts that the test itself passes in, so nothing sleeps
// or reads a clock.
constexpr nanoseconds_t ms = 1'000'000;
// The gaps in terminal_cases are chosen around this value: 1 to 10 ms keeps a sequence together,
// 30 or 40 ms breaks it. After changing it, check those rows again.
constexpr nanoseconds_t escape_delay = 25 * ms;

// Bytes that arrive together, `after_ms` after the ones before.
struct Read {
    int after_ms;
    std::string bytes;
};

// One table row, used for both the terminal and the piped suite. The name becomes the end of the
// test's name, so it may hold only letters, digits and underscores and must be unique within its
// table.
struct StreamCase {
    const char* name;
    std::vector<Read> reads;
    // A 0 is a key too, one without a character or control code of its own: Alt+a gives a single
    // 0, and so does a whole cursor sequence. The number of zeros therefore shows whether a
    // sequence was read as one key or fell apart.
    std::vector<int> keys;
    // ESC [ M starts an X10 mouse report (the terminal's kmous).
    bool x10_mouse = false;
};

// Every key the stream gives while the reads arrive and after the input
// ends, as a program reading it would see them.
std::vector<int> keys_of(const std::vector<Read>& reads, KeyStream::Source source,
                         const Charset& charset = utf8_charset(), KeyForms forms = {}) {
    // A pipe gets no_deadline as its delay, so a pause between its reads does not cut a character
    // short.
    KeyStream stream(charset, source,
                     source == KeyStream::Source::terminal ? escape_delay : no_deadline, forms);
    std::vector<int> keys;
    nanoseconds_t now = 0;
    auto take_all = [&] {
        // A negative result means no key is ready yet. The test has to be >= 0, because stopping
        // at 0 would end the loop at the first key without a character.
        for (int key = stream.take(now); key >= 0; key = stream.take(now)) keys.push_back(key);
    };
    for (const Read& read : reads) {
        // Gaps add up from one read to the next: reads with gaps 0, 2 and 2 arrive at 0, 2 and 4
        // ms.
        nanoseconds_t arrives = now + read.after_ms * ms;
        // A program wakes at the decision time of an unfinished key.
        if (stream.decide_at() <= arrives) {
            // The clock stops at the decision time before it moves on to the arrival. With ESC at
            // 0 and "a" at 30 ms, the keys are taken at 25 ms and give 27, then 'a' comes by
            // itself. With "a" at 10 ms this step is skipped, and both bytes become one key, 0.
            now = stream.decide_at();
            take_all();
        }
        now = arrives;
        stream.add(read.bytes, now);
        take_all();
    }
    // One second is far beyond the escape delay, so a lone ESC at the end of a terminal case is
    // decided by time, before the end of input is announced.
    now += 1000 * ms;
    take_all();
    // This settles what no delay can: the piped "a\xc3" yields its final 0 only once the input has
    // ended.
    stream.end_input();
    take_all();
    return keys;
}

// The tables below are built from this string at start-up, in order of definition, so it must stay
// above them. Keeping it separate also stops the hex escape from swallowing a following letter:
// "\x1ba" would not be ESC and 'a'.
const std::string esc = "\x1b";

// clang-format off
const StreamCase terminal_cases[] = {
    {"letters_and_digits", {{0, "a7Z"}}, {'a', '7', 'Z'}},
    {"controls", {{0, "\r\n\x08\x7f\x03\x1c\t"}}, {13, 10, 8, 8, 3, 28, 9}},
    {"escape_alone_after_the_delay", {{0, esc}}, {27}},
    {"escape_then_a_key_later", {{0, esc}, {30, "a"}}, {27, 'a'}},
    {"alt_letter_in_one_read", {{0, esc + "a"}}, {0}},
    {"alt_letter_within_the_delay", {{0, esc}, {10, "a"}}, {0}},
    {"alt_enter", {{0, esc + "\r"}}, {0}},
    {"alt_escape", {{0, esc + esc}}, {0}},
    {"alt_cursor_key", {{0, esc + esc + "[A"}}, {0}},
    {"alt_e_acute", {{0, esc + "\xc3\xa9"}}, {0}},
    {"two_escapes_apart", {{0, esc}, {30, esc}}, {27, 27}},
    {"cursor_keys_csi", {{0, esc + "[A" + esc + "[B" + esc + "[C" + esc + "[D"}}, {0, 0, 0, 0}},
    {"cursor_keys_ss3", {{0, esc + "OA" + esc + "OD"}}, {0, 0}},
    {"ctrl_up_with_modifier", {{0, esc + "[1;5A"}}, {0}},
    {"home_forms", {{0, esc + "[1~" + esc + "[H" + esc + "OH" + esc + "[7~"}}, {0, 0, 0, 0}},
    {"end_and_editing_keys", {{0, esc + "[4~" + esc + "[F" + esc + "[2~" + esc + "[3~" + esc + "[5;2~"}}, {0, 0, 0, 0, 0}},
    {"function_keys", {{0, esc + "OP" + esc + "[15~" + esc + "[24;5~" + esc + "[1;2P" + esc + "O5Q"}}, {0, 0, 0, 0, 0}},
    {"linux_console_function_keys", {{0, esc + "[[A" + esc + "[[E" + "x"}}, {0, 0, 'x'}},
    {"keypad_enter", {{0, esc + "OM"}}, {13}},
    {"keypad_enter_with_ctrl", {{0, esc + "O5M"}}, {13}},
    // rxvt's and mlterm's keypad in application mode with NumLock off:
    // Insert, End, Down, PgDn, Left, Begin, Right, Home, Up, PgUp, Delete.
    {"keypad_with_numlock_off_has_no_digits", {{0, esc + "Op" + esc + "Oq" + esc + "Or" + esc + "Os" + esc + "Ot" + esc + "Ou" + esc + "Ov" + esc + "Ow" + esc + "Ox" + esc + "Oy" + esc + "On"}}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"keypad_operators", {{0, esc + "Ok" + esc + "Om" + esc + "Oj" + esc + "Oo" + esc + "Ol"}}, {'+', '-', '*', '/', ','}},
    {"keypad_begin", {{0, esc + "OE" + esc + "[E" + esc + "[G"}}, {0, 0, 0}},
    {"vt52_keypad", {{0, esc + "?q" + esc + "?y" + esc + "?n" + esc + "?M" + esc + "?m" + esc + "?l"}}, {0, 0, 0, 13, '-', ','}},
    {"vt52_cursor_and_function_keys", {{0, esc + "A" + esc + "B" + esc + "C" + esc + "D" + esc + "P" + esc + "R"}}, {0, 0, 0, 0, 0, 0}},
    {"alt_question_mark_then_a_letter", {{0, esc + "?a"}}, {0, 'a'}},
    {"alt_question_mark_alone", {{0, esc + "?"}}, {0}},
    {"vt52_keypad_split", {{0, esc}, {3, "?"}, {3, "q"}, {0, "4"}}, {0, '4'}},
    // rxvt's Shift, Ctrl and Ctrl+Shift forms end in $, ^ and @.
    {"rxvt_shift_delete_keeps_what_follows", {{0, esc + "[3$xyz"}}, {0, 'x', 'y', 'z'}},
    {"rxvt_modified_keys", {{0, esc + "[7$" + esc + "[23$" + esc + "[3^" + esc + "[23@" + esc + "[8^" + esc + "[2$" + "9"}}, {0, 0, 0, 0, 0, 0, '9'}},
    {"rxvt_dollar_split", {{0, esc + "[2"}, {4, "3"}, {4, "$"}, {0, "5"}}, {0, '5'}},
    {"eight_bit_csi", {{0, "\2333~\233A\23315;2~\2333$x"}}, {0, 0, 0, 0, 'x'}},
    {"eight_bit_ss3", {{0, "\217P\217M\217r\2175Qy"}}, {0, 13, 0, 0, 'y'}},
    {"eight_bit_csi_split", {{0, "\233"}, {3, "6"}, {3, "~"}, {0, "7"}}, {0, '7'}},
    {"eight_bit_paste_brackets", {{0, "\233200~ok\233201~"}}, {'o', 'k'}},
    {"alt_with_eight_bit_csi", {{0, esc + "\2333~2"}}, {0, '2'}},
    {"eight_bit_csi_broken_off", {{0, "\2331;5"}, {40, "8"}}, {0, '8'}},
    {"sgr_mouse", {{0, esc + "[<0;10;10M" + esc + "[<0;10;10m" + "k"}}, {0, 0, 'k'}},
    {"urxvt_mouse", {{0, esc + "[32;10;10M"}}, {0}},
    // cons25's F1; no mouse report is asked for.
    {"esc_bracket_m_is_a_key", {{0, esc + "[M" + "abc"}}, {0, 'a', 'b', 'c'}},
    {"x10_mouse", {{0, esc + "[M !!" + esc + "[M\xff\xff\xff" + "q"}}, {0, 0, 'q'}, true},
    {"focus_reports", {{0, esc + "[I" + esc + "[O"}}, {0, 0}},
    {"unknown_csi_with_intermediates", {{0, esc + "[?1;2\"y" + "z"}}, {0, 'z'}},
    {"bracketed_paste_types_its_text", {{0, esc + "[200~ab\xc3\xa9" + esc + "[201~"}}, {'a', 'b', 0xe9}},
    {"empty_paste_is_nothing", {{0, esc + "[200~" + esc + "[201~"}}, {}},
    {"csi_split_over_reads", {{0, esc}, {2, "["}, {2, "1;"}, {2, "5"}, {2, "A"}, {0, "b"}}, {0, 'b'}},
    {"ss3_split", {{0, esc + "O"}, {3, "M"}}, {13}},
    {"mouse_split", {{0, esc + "[<0;1"}, {4, "0;10M"}}, {0}},
    {"x10_split", {{0, esc + "[M"}, {1, " "}, {1, "!!"}, {0, "w"}}, {0, 'w'}, true},
    {"csi_broken_off_by_the_delay", {{0, esc + "[1;5"}, {40, "A"}}, {0, 'A'}},
    {"csi_cut_by_a_control", {{0, esc + "[1\r"}}, {0, 13}},
    {"ss3_cut_by_a_control", {{0, esc + "O\r"}}, {0, 13}},
    {"alt_o_alone", {{0, esc + "O"}}, {0}},
    {"alt_bracket_alone", {{0, esc + "["}}, {0}},
    {"overlong_sequence_is_one_key", {{0, esc + "[" + std::string(200, '1') + "~x"}}, {0, 'x'}},
    {"overlong_rxvt_key", {{0, esc + "[" + std::string(100, '1') + "$x"}}, {0, 'x'}},
    {"overlong_rxvt_key_over_reads", {{0, esc + "[" + std::string(70, '1')}, {1, "2$"}, {1, "x"}}, {0, 'x'}},
    {"overlong_sequence_over_reads", {{0, esc + "[" + std::string(100, ';')}, {1, std::string(100, '9')}, {1, "Ab"}}, {0, 'b'}},
    {"utf8_characters", {{0, "\xc3\xa9\xe2\x82\xac\xe6\x97\xa5\xf0\x9f\x98\x80"}}, {0xe9, 0x20ac, 0x65e5, 0x1f600}},
    {"utf8_split", {{0, "\xe2"}, {1, "\x82"}, {1, "\xac"}}, {0x20ac}},
    {"utf8_invalid_lead_is_one_key", {{0, "\xff" "a\x80" "b"}}, {0, 'a', 0, 'b'}},
    {"utf8_broken_off", {{0, "\xe2\x82" "X"}}, {0, 'X'}},
    {"utf8_unfinished_at_the_end", {{0, "\xe2\x82"}}, {0}},
    {"utf8_overlong_and_surrogate", {{0, "\xc0\xaf" "\xed\xa0\x80" "\xf4\x90\x80\x80"}}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"invalid_byte_never_ends_its_burst", {{0, "\xe9XYZ"}}, {0, 'X', 'Y', 'Z'}},
};
// clang-format on

class TerminalKeys : public ::testing::TestWithParam<StreamCase> {};

TEST_P(TerminalKeys, AreReadWhole) {
    const StreamCase& c = GetParam();
    KeyForms forms;
    // With this set, ESC [ M takes the next three bytes into the same key; without it, "abc" after
    // ESC [ M comes out as three keys.
    forms.x10_mouse = c.x10_mouse;
    EXPECT_EQ(keys_of(c.reads, KeyStream::Source::terminal, utf8_charset(), forms), c.keys);
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalKeys, ::testing::ValuesIn(terminal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalKeysInTheCLocale, EveryByteAboveAsciiIsOneKeyWithoutACharacter) {
    // The same two first bytes are the single key 0xe9 under UTF-8.
    EXPECT_EQ(keys_of({{0, "\xc3\xa9XYZ"}}, KeyStream::Source::terminal, ascii_charset()),
              (std::vector<int>{0, 0, 'X', 'Y', 'Z'}));
}

TEST(TerminalKeysInTheCLocale, EightBitSequencesAreReadWhole) {
    // An octal escape ends after three digits, so "\2333~" is the byte 0x9B, then '3' and '~'. The
    // four keys are CSI 3 ~, SS3 M (Enter, 13), CSI 5 ~ and a plain '1'.
    EXPECT_EQ(keys_of({{0, "\2333~\217M\2335~1"}}, KeyStream::Source::terminal, ascii_charset()),
              (std::vector<int>{0, 13, 0, '1'}));
}

// A locale whose characters may start with 0x8F (EUC-JP's three-byte
// ones): such a character is read as one, anything else after 0x8F as an
// SS3 key.
class EucLike : public Charset {
   public:
    CharacterRead read(std::string_view bytes) const override {
        // Where char is signed, 0x8F would be negative and never equal the constant below without
        // this cast.
        auto lead = static_cast<unsigned char>(bytes[0]);
        if (lead != 0x8F) return {1, 0, false};
        // A length of 0 says that more bytes are needed. It also guarantees that bytes[1] and
        // bytes[2] exist for the check that follows.
        if (bytes.size() < 3) return {0, 0, false};
        bool valid = static_cast<unsigned char>(bytes[1]) >= 0xA1 &&
                     static_cast<unsigned char>(bytes[2]) >= 0xA1;
        return valid ? CharacterRead{3, 0x4E02, true} : CharacterRead{1, 0, false};
    }
};

TEST(TerminalKeysInOtherLocales, AnEightBitIntroducerThatStartsACharacterIsTheCharacter) {
    EucLike euc;
    // 0x8F 0xB0 0xA1 passes the check, with its last byte exactly on the limit, and is one
    // character. In 0x8F 'A' the 'A' is below 0xA1, so the pair is an SS3 key, and 0x9B 2 ~ is a
    // CSI key.
    EXPECT_EQ(keys_of({{0, "\217\260\241\217A\2332~"}}, KeyStream::Source::terminal, euc),
              (std::vector<int>{0x4E02, 0, 0}));
}

// The same bytes can mean other keys here than on a terminal: "\n" is 13 instead of 10, and ESC [
// A is three keys instead of one.
const StreamCase piped_cases[] = {
    {"line_ends_are_enter", {{0, "a\nb\r"}}, {'a', 13, 'b', 13}},
    {"escape_is_a_key_of_its_own", {{0, esc + "[A"}}, {27, '[', 'A'}},
    {"delete_is_backspace", {{0, "\x7f\x08"}}, {8, 8}},
    {"utf8_text", {{0, "Cr\xc3\xa8me"}}, {'C', 'r', 0xe8, 'm', 'e'}},
    // A pipe waits for the rest of a character however long it takes.
    {"character_split_over_a_pause", {{0, "\xc3"}, {500, "\xa8"}}, {0xe8}},
    {"character_cut_by_the_end", {{0, "a\xc3"}}, {'a', 0}},
};

class PipedKeys : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PipedKeys, KeepTheirByteRules) {
    const StreamCase& c = GetParam();
    // No key forms are passed, so x10_mouse in a piped row would have no effect.
    EXPECT_EQ(keys_of(c.reads, KeyStream::Source::pipe), c.keys);
}

INSTANTIATE_TEST_SUITE_P(Table, PipedKeys, ::testing::ValuesIn(piped_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyStreamTiming, AnUnfinishedKeyIsDecidedAtTheEscapeDelayAfterItsLastByte) {
    KeyStream stream(utf8_charset(), KeyStream::Source::terminal, escape_delay);
    EXPECT_EQ(stream.decide_at(), no_deadline);
    stream.add(esc, 100 * ms);
    // ESC alone may still be the start of a sequence, so it is held back when it arrives.
    EXPECT_EQ(stream.take(100 * ms), -1);
    stream.add("[", 110 * ms);
    // The new byte restarts the delay: 110 + 25 = 135 ms, where counting from the ESC would give
    // 125.
    EXPECT_EQ(stream.decide_at(), 135 * ms);
    EXPECT_EQ(stream.take(134 * ms), -1);
    // The deadline itself counts as reached, which is why keys_of compares with <=. ESC and "["
    // come out together as one key, not as 27 and '['.
    EXPECT_EQ(stream.take(135 * ms), 0);
    EXPECT_EQ(stream.decide_at(), no_deadline);
}

}  // namespace
}  // namespace korval
