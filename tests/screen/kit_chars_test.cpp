// Characters beyond code page 437's bytes: the kit's text in UTF-8 counts
// cells, a wide character takes two and never shows by half, and line input
// stores typed characters in the kit's encoding, ringing the bell for every
// key it refuses.
#include <string>

#include "kit_fixture.h"

namespace korval::testing {
namespace {

class KitCharsTest : public KitTest {
   protected:
    KitCharsTest() { kit.set_text_encoding(text::Encoding::utf8); }
};

// "日" and "本" are wide: two cells each.
TEST_F(KitCharsTest, CentringCountsCellsNotBytes) {
    wopen(0, 0, 2, 11, box_none, 7, 7);                        // 12 cells wide
    EXPECT_EQ(wcenters(0, 7, "Caf\xC3\xA9"), 0);               // 5 bytes, 4 cells: from 6 - 2
    EXPECT_EQ(wcenters(1, 7, "\xE6\x97\xA5\xE6\x9C\xAC"), 0);  // 6 bytes, 4 cells
    // 12 bytes in 6 cells fit; 6 wide characters (12 cells) fit; 7 do not.
    EXPECT_EQ(wcenters(2, 7, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), 0);
    EXPECT_EQ(text(0, 0, 2, 11), picture({"    Café    ", "    日本    ", "   éééééé   "}));
    std::string seven_wide;
    for (int i = 0; i < 7; ++i) seven_wide += "\xE6\x97\xA5";
    EXPECT_NE(wcenters(2, 7, seven_wide.c_str()), 0);
    EXPECT_EQ(text(2, 0, 2, 11), "   éééééé   \n");
}

TEST_F(KitCharsTest, AWideCharacterNeverStraddlesAnEdge) {
    wopen(0, 0, 2, 9, box_single, 7, 7);  // interior of 8 cells, columns 1-8
    // The title's room is the 8 cells between the corners: 3 wide characters
    // and "x" take 7, the 4th wide character would pass the room.
    wtitle("x\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5", title_left, 7);
    // A message from the corner, column 9: the wide character would pass the
    // window's edge, so it is dropped and the corner stays.
    wmessage("\xE6\x97\xA5", 1, 9, 7);
    EXPECT_EQ(text(0, 0, 2, 9), picture({"┌x日日日─┐", "│        │", "└────────┘"}));
    EXPECT_EQ(kit.screen().cells[0][2].ch, U'\u65E5');
    EXPECT_EQ(kit.screen().cells[0][3].ch, wide_tail);
}

TEST_F(KitCharsTest, TeletypeOutputWrapsAWideCharacterThatDoesNotFit) {
    wopen(0, 0, 1, 4, box_none, 7, 7);  // 5 cells wide
    wputs("abcd\xE6\x97\xA5z");
    // The last cell of the first row stays blank; the wide character starts the next.
    EXPECT_EQ(text(0, 0, 1, 4), picture({"abcd ", "日z  "}));
}

TEST_F(KitCharsTest, ACoveredHalfLeavesABlankNeverHalfACharacter) {
    wopen(0, 0, 0, 9, box_none, 7, 31);
    wputs("a\xE6\x97\xA5\xE6\x97\xA5");  // wide characters at columns 1-2 and 3-4
    wopen(0, 2, 0, 3, box_none, 7, 30);  // covers the first one's tail and the second's head
    wmessage("xy", 0, 0, 30);
    EXPECT_EQ(text(0, 0, 0, 9), "a xy      \n");
    EXPECT_EQ(attrs({{31, 'W'}, {30, 'Y'}}, 0, 0, 0, 5), "WWYYWW\n");
    wclose();
    EXPECT_EQ(text(0, 0, 0, 9), "a日日     \n");
}

TEST_F(KitCharsTest, TheScreensLastColumnCutsAWideCharacter) {
    wopen(0, 70, 0, 85, box_none, 7, 7);  // runs off the right edge
    wgotoxy(0, 9);
    wputs("\xE6\x97\xA5");  // columns 79 and 80: the second is off the screen
    EXPECT_EQ(text(0, 79, 0, 79), " \n");
}

TEST_F(KitCharsTest, ControlCodesShowAsThePcPicturesOfThem) {
    wopen(0, 0, 0, 9, box_none, 7, 7);
    wputs("\x01\x7f\xC2\x85z");  // C0 control, DEL, C1 control, z
    EXPECT_EQ(text(0, 0, 0, 3), "☺⌂\uFFFDz\n");
}

TEST_F(KitTest, CodePage437TextShowsItsBytesAsTheirCharacters) {
    wopen(0, 0, 0, 9, box_none, 7, 7);
    wputs("Caf\x82 \xC9\xCD");
    EXPECT_EQ(text(0, 0, 0, 7), "Café ╔═ \n");
    EXPECT_EQ(kit_text_encoding(), text::Encoding::cp437);
}

// --- Line input -------------------------------------------------------------

struct TypingCase {
    const char* name;
    text::Encoding encoding;
    std::u32string keys;  // Enter is added
    int maxchars;
    std::size_t size;  // bytes of room, terminator included
    std::u32string refused;
    std::string stored;
    int beeps;
};

const TypingCase typing_cases[] = {
    {"utf8_accents", text::Encoding::utf8, U"Cr\u00E8me", 40, 41, U";", "Cr\xC3\xA8me", 0},
    {"ascii_file_stores_utf8", text::Encoding::ascii, U"Cr\u00E8me", 40, 41, U";", "Cr\xC3\xA8me",
     0},
    {"cp437_stores_its_byte", text::Encoding::cp437, U"Cr\u00E8me", 40, 41, U";", "Cr\x8Ame", 0},
    {"cp437_lacks_the_euro", text::Encoding::cp437, U"5\u20AC", 40, 41, U";", "5", 1},
    {"cp437_lacks_a_wide_one", text::Encoding::cp437, U"\u65E5a", 40, 41, U";", "a", 1},
    {"utf8_wide", text::Encoding::utf8, U"\u65E5\u672C", 40, 41, U";", "\xE6\x97\xA5\xE6\x9C\xAC",
     0},
    {"semicolon_refused", text::Encoding::utf8, U"cd /srv; ./bbs", 40, 41, U";", "cd /srv ./bbs",
     1},
    {"semicolon_taken_where_not_refused", text::Encoding::utf8, U"a;b", 40, 41, U"", "a;b", 0},
    {"limit_counts_characters", text::Encoding::utf8, U"\u00E9\u00E9\u00E9\u00E9", 3, 41, U"",
     "\xC3\xA9\xC3\xA9\xC3\xA9", 1},
    {"room_in_bytes", text::Encoding::utf8, U"ab\u00E9c", 40, 4, U"", "abc", 1},
    {"key_without_a_character", text::Encoding::utf8, std::u32string{U'a', 0, U'b'}, 40, 41, U"",
     "ab", 1},
    {"c1_control_and_del", text::Encoding::utf8, U"a\u0085\u007Fb", 40, 41, U"", "ab", 2},
    {"combining_mark_refused", text::Encoding::utf8, U"e\u0301", 40, 41, U"", "e", 1},
    {"backspace_on_empty", text::Encoding::utf8, U"\bx", 40, 41, U"", "x", 1},
    {"backspace_takes_a_whole_character", text::Encoding::utf8, U"a\u65E5\bb", 40, 41, U"", "ab",
     0},
};

class TypingTest : public KitTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypingTest, StoresCharactersInTheEncodingAndRingsForRefusedKeys) {
    const TypingCase& c = GetParam();
    kit.set_text_encoding(c.encoding);
    wopen(0, 0, 2, 59, box_none, 7, 7);
    for (char32_t key : c.keys) keys.key(static_cast<int>(key));
    keys.key(13);
    char buffer[64];
    EXPECT_EQ(wgetns(buffer, c.maxchars, c.size, c.refused), 0);
    EXPECT_EQ(std::string(buffer), c.stored);
    EXPECT_EQ(display.beeps, c.beeps);
}

INSTANTIATE_TEST_SUITE_P(Cases, TypingTest, ::testing::ValuesIn(typing_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The echo of wide characters wraps whole, and Backspace blanks both cells.
TEST_F(KitCharsTest, EchoOfWideCharactersWrapsAndErasesWhole) {
    wopen(0, 0, 1, 4, box_none, 7, 7);  // 5 cells wide
    for (char32_t key : std::u32string(U"ab\u65E5\u672C")) keys.key(static_cast<int>(key));
    keys.key(8);
    keys.key(13);
    char buffer[16];
    wgetns(buffer, 10, sizeof buffer);
    EXPECT_EQ(std::string(buffer), "ab\xE6\x97\xA5");
    EXPECT_EQ(text(0, 0, 1, 4), picture({"ab日 ", "     "}));
    EXPECT_EQ(kit.cursor().row, 1);
    EXPECT_EQ(kit.cursor().col, 0);
}

}  // namespace
}  // namespace korval::testing
