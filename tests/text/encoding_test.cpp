// Encodings of files, UTF-8 cuts, character widths and the code page 437
// table.
#include "text/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace korval::text {
namespace {

// Feeds tables of byte strings and code points to the functions of text/encoding.h and compares
// the answers with those written in each row. The tests share no state, so they can run in any
// order and a row can be added to one without touching the others. Bytes go in as pointer and
// length, which lets rows hold NUL bytes and sequences cut short. This helper turns an Encoding
// into a word so that a failed comparison is readable; a value other than utf8 or ascii reads as
// cp437, so a new enumerator needs its own branch here.
std::string name_of(Encoding e) {
    return e == Encoding::utf8 ? "utf8" : e == Encoding::ascii ? "ascii" : "cp437";
}

TEST(DecideEncodingTest, ByTheWholeFilesBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        Encoding expected;
    };
    // A byte order mark settles on utf8 even when 0x82 follows it, while without the mark one
    // stray 0x82 after a valid C3 A9 turns the whole text into cp437. Literals are split where a
    // letter after a hex escape is itself a hex digit: unsplit, "\xA4ckerei" would read the c as
    // part of the escape.
    const Case cases[] = {
        {"empty", "", Encoding::ascii},
        {"plain_ascii", "[KORVAL]\nBBS_NAME = The Board\n", Encoding::ascii},
        {"accents",
         "BBS_NAME = Caf\xC3\xA9 B\xC3\xA4"
         "ckerei\n",
         Encoding::utf8},
        {"wide_and_emoji", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", Encoding::utf8},
        {"bom_only", "\xEF\xBB\xBF", Encoding::utf8},
        {"bom_then_ascii", "\xEF\xBB\xBF[KORVAL]\n", Encoding::utf8},
        {"bom_then_invalid",
         "\xEF\xBB\xBF"
         "Caf\x82",
         Encoding::utf8},
        {"cp437_accent", "Caf\x82", Encoding::cp437},
        {"cp437_box", "\xC9\xCD\xBB", Encoding::cp437},
        {"utf8_with_one_stray_byte", "Caf\xC3\xA9 \x82", Encoding::cp437},
        {"overlong_slash", "\xC0\xAF", Encoding::cp437},
        {"surrogate", "\xED\xA0\x80", Encoding::cp437},
        {"beyond_unicode", "\xF4\x90\x80\x80", Encoding::cp437},
        {"cut_short_at_the_end", "Caf\xC3", Encoding::cp437},
        {"lead_byte_f5", "\xF5\x80\x80\x80", Encoding::cp437},
    };
    for (const Case& c : cases)
        EXPECT_EQ(name_of(decide_encoding(c.bytes.data(), c.bytes.size())), name_of(c.expected))
            << c.name;
}

TEST(RefusalTest, Utf16ByteOrderMarksAndNulBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        Refusal expected;
    };
    // The explicit lengths keep the NUL bytes, since a std::string made from a bare literal ends
    // at the first one. Both UTF-16 rows contain NULs too and still expect utf16, so the mark has
    // to win over the NUL check. A single FF is no mark.
    const Case cases[] = {
        {"utf16_le", std::string("\xFF\xFE[\0K\0", 6), Refusal::utf16},
        {"utf16_be", std::string("\xFE\xFF\0[\0K", 6), Refusal::utf16},
        {"nul_inside", std::string("[KORVAL]\n\0\n", 11), Refusal::nul_byte},
        {"nul_last", std::string("abc\0", 4), Refusal::nul_byte},
        {"plain", "[KORVAL]\n", Refusal::none},
        {"one_ff", "\xFF", Refusal::none},
        {"utf8_bom", "\xEF\xBB\xBF[KORVAL]", Refusal::none},
        {"empty", "", Refusal::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(refusal_of(c.bytes.data(), c.bytes.size())),
                  static_cast<int>(c.expected))
            << c.name;
}

TEST(AlmostUtf8Test, MostlyValidSequencesWithSomeInvalid) {
    struct Case {
        const char* name;
        std::string bytes;
        bool expected;
    };
    // Valid multi-byte sequences have to outnumber the invalid bytes, and there must be at least
    // one invalid byte. Two accents against one 0x82 give true; C3 A9 against one 0x82 is a tie
    // and gives false; intact UTF-8 gives false as well.
    const Case cases[] = {
        {"utf8_with_one_stray_byte",
         "Caf\xC3\xA9 B\xC3\xA4"
         "ckerei \x82",
         true},
        {"utf8_cut_short", "\xC3\xA9\xC3\xA9\xC3", true},
        {"valid_utf8", "Caf\xC3\xA9", false},
        {"ascii", "Cafe", false},
        {"cp437", "Caf\x82 \x8A \x85", false},
        {"as_many_invalid_as_valid", "\xC3\xA9\x82", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(almost_utf8(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
}

TEST(Utf8Test, DecodesCharactersAndReplacesBytesOfNoSequence) {
    struct Case {
        std::string bytes;
        std::u32string expected;
    };
    // Each byte that belongs to no sequence becomes its own U+FFFD: E6 97 before an x gives two,
    // and the encoded surrogate ED A0 80 gives three.
    const Case cases[] = {
        {"a\xC3\xA9", U"a\u00E9"},
        {"\xE6\x97\xA5", U"\u65E5"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\x82x", U"\uFFFDx"},
        {"\xC3", U"\uFFFD"},
        {"\xE6\x97x", U"\uFFFD\uFFFDx"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        std::u32string got;
        // The loop has no step of its own: decode_utf8 must move `at` forward on every call, on
        // invalid bytes too, or the test would never end.
        for (std::size_t at = 0; at < c.bytes.size();)
            got += decode_utf8(c.bytes.data(), c.bytes.size(), &at);
        EXPECT_EQ(got, c.expected) << c.bytes;
        // Rows with a replacement cannot be turned back, because U+FFFD no longer tells which byte
        // it stood for.
        if (c.expected.find(U'\uFFFD') != std::u32string::npos) continue;
        std::string again;
        for (char32_t cp : c.expected) append_utf8(again, cp);
        EXPECT_EQ(again, c.bytes);
    }
}

TEST(CutLengthTest, NeverInsideACharacterOfUtf8Text) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t limit;
        Encoding encoding;
        std::size_t expected;
    };
    // A limit inside a complete sequence moves back to its first byte: in a F0 9F 98 80 a limit of
    // 4 takes in three of the four bytes, so the cut falls at 1. Bytes that form no complete
    // sequence count singly, so ab E6 97 may be cut at 3. Text marked ascii follows the UTF-8
    // rule; cp437 cuts at any byte.
    const Case cases[] = {
        {"fits", "Caf\xC3\xA9", 5, Encoding::utf8, 5},
        {"before_two_bytes", "Caf\xC3\xA9", 4, Encoding::utf8, 3},
        {"after_two_bytes", "Caf\xC3\xA9!", 5, Encoding::utf8, 5},
        {"inside_three_bytes_1", "ab\xE6\x97\xA5", 3, Encoding::utf8, 2},
        {"inside_three_bytes_2", "ab\xE6\x97\xA5", 4, Encoding::utf8, 2},
        {"inside_four_bytes_3", "a\xF0\x9F\x98\x80", 4, Encoding::utf8, 1},
        {"after_four_bytes", "a\xF0\x9F\x98\x80z", 5, Encoding::utf8, 5},
        {"stray_bytes_are_characters", "ab\x82\x82\x82", 3, Encoding::utf8, 3},
        {"sequence_cut_short_is_bytes", "ab\xE6\x97", 3, Encoding::utf8, 3},
        {"ascii_text_cuts_as_utf8", "ab\xC3\xA9", 3, Encoding::ascii, 2},
        {"cp437_cuts_bytes", "ab\xC3\xA9", 3, Encoding::cp437, 3},
        {"limit_zero", "\xC3\xA9", 0, Encoding::utf8, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cut_length(c.bytes.data(), c.bytes.size(), c.limit, c.encoding), c.expected)
            << c.name;
}

TEST(CharWidthTest, WideZeroAndNarrowFromTheBuiltInTable) {
    struct Case {
        char32_t cp;
        int expected;
    };
    // Several rows sit on both sides of a range's edge, where a table slips most easily: 0x25FC is
    // narrow and 0x25FD wide, 0x2615 wide and 0x2616 narrow, and 0xD7A4 comes just after the last
    // Hangul syllable.
    const Case cases[] = {
        {'A', 1},    {0x00E9, 1}, {0x2593, 1},  {0x0301, 0},  {0x200B, 0},
        {0xFE0F, 0}, {0x1100, 2}, {0x3042, 2},  {0x65E5, 2},  {0xAC00, 2},
        {0xFF21, 2}, {0xFF61, 1}, {0x1F600, 2}, {0x1F321, 1}, {0x20000, 2},
        {0x2615, 2}, {0x2614, 2}, {0x2616, 1},  {0xD7A4, 1},  {0x10FFFF, 1},
        {0x24FF, 1}, {0x2500, 1}, {0x25FC, 1},  {0x25FD, 2},  {0x25FE, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(char_width(c.cp), c.expected) << std::hex << static_cast<unsigned>(c.cp);
    // a, e-acute, a wide character and a combining mark
    std::string mixed = "a\xC3\xA9\xE6\x97\xA5\xCC\x81";
    // 1 + 1 + 2 + 0 cells from eight bytes; as cp437 the same bytes take eight cells.
    EXPECT_EQ(text_width(mixed.data(), mixed.size(), Encoding::utf8), 4u);
    EXPECT_EQ(text_width(mixed.data(), mixed.size(), Encoding::cp437), mixed.size());
}

TEST(CutToWidthTest, KeepsWholeCharactersWithinTheCells) {
    std::string text = "ab\xE6\x97\xA5\xC3\xA9";  // a, b, a wide character, e-acute: 5 cells
    EXPECT_EQ(cut_to_width(text.data(), text.size(), 5, Encoding::utf8), text.size());
    EXPECT_EQ(cut_to_width(text.data(), text.size(), 4, Encoding::utf8), 5u);
    // The wide character would need cells 3 and 4, so the cut stays after "ab" and one cell is
    // left unused.
    EXPECT_EQ(cut_to_width(text.data(), text.size(), 3, Encoding::utf8), 2u);
    EXPECT_EQ(cut_to_width(text.data(), text.size(), 2, Encoding::utf8), 2u);
    EXPECT_EQ(cut_to_width(text.data(), text.size(), 3, Encoding::cp437), 3u);
}

TEST(AppendEncodedTest, TypedCharactersInTheFilesEncoding) {
    struct Case {
        const char* name;
        char32_t cp;
        Encoding encoding;
        bool taken;
        std::string bytes;
    };
    const Case cases[] = {
        {"utf8_accent", 0x00E9, Encoding::utf8, true, "\xC3\xA9"},
        {"ascii_file_takes_utf8", 0x00E9, Encoding::ascii, true, "\xC3\xA9"},
        {"utf8_wide", 0x65E5, Encoding::utf8, true, "\xE6\x97\xA5"},
        {"cp437_accent", 0x00E9, Encoding::cp437, true, "\x82"},
        {"cp437_box", 0x2554, Encoding::cp437, true, "\xC9"},
        {"cp437_lacks_euro", 0x20AC, Encoding::cp437, false, ""},
        {"cp437_lacks_wide", 0x65E5, Encoding::cp437, false, ""},
        {"ascii_in_cp437", 'x', Encoding::cp437, true, "x"},
        {"nul", 0, Encoding::utf8, false, ""},
        {"surrogate", 0xD800, Encoding::utf8, false, ""},
    };
    for (const Case& c : cases) {
        // A fresh string for each row, so that the empty `bytes` of a refused character also shows
        // that nothing was appended.
        std::string out;
        EXPECT_EQ(append_encoded(out, c.cp, c.encoding), c.taken) << c.name;
        EXPECT_EQ(out, c.bytes) << c.name;
    }
}

TEST(Cp437Test, MapsToTheCharactersThePcDraws) {
    struct Case {
        unsigned char byte;
        char32_t code_point;
    };
    const Case cases[] = {
        {0x00, 0x0000}, {0x01, 0x263A}, {0x0D, 0x266A}, {0x1F, 0x25BC}, {0x7F, 0x2302},
        {0x80, 0x00C7}, {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xB2, 0x2593}, {0xB3, 0x2502},
        {0xBA, 0x2551}, {0xBB, 0x2557}, {0xBC, 0x255D}, {0xBF, 0x2510}, {0xC0, 0x2514},
        {0xC4, 0x2500}, {0xC8, 0x255A}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xD9, 0x2518},
        {0xDA, 0x250C}, {0xDB, 0x2588}, {0xE0, 0x03B1}, {0xE1, 0x00DF}, {0xFE, 0x25A0},
        {0xFF, 0x00A0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<unsigned>(cp437_to_unicode(c.byte)),
                  static_cast<unsigned>(c.code_point))
            << static_cast<int>(c.byte);
    // Stops at 0x7E because 0x7F does not map to itself: the table above expects 0x2302 for it.
    for (int ch = 0x20; ch <= 0x7E; ++ch)
        EXPECT_EQ(static_cast<unsigned>(cp437_to_unicode(static_cast<unsigned char>(ch))),
                  static_cast<unsigned>(ch));
}

TEST(Cp437Test, TypedCharactersMapBackToTheirBytes) {
    // Going there and back also proves that no two bytes of the upper half share a character. The
    // lower half is left out because it does not come back: byte 0x01 maps to 0x263A, while code 1
    // maps to byte 1.
    for (int byte = 128; byte < 256; ++byte)
        EXPECT_EQ(cp437_of_unicode(cp437_to_unicode(static_cast<unsigned char>(byte))), byte)
            << byte;
    for (char32_t ascii = 0; ascii < 128; ++ascii)  // control codes too: typed, they are keys
        EXPECT_EQ(cp437_of_unicode(ascii), ascii);
    // 0 is also the answer for code point 0, so the result alone does not tell a missing character
    // from NUL.
    EXPECT_EQ(cp437_of_unicode(0x20AC), 0);  // the euro sign: not in the code page
}

}  // namespace
}  // namespace korval::text
