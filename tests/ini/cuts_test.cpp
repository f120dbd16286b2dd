// The store's limits in UTF-8 text: a line's 255 bytes, a part's 127 and a
// read's max_value cut between characters, never inside one; in code page
// 437 text every byte is a character and the cuts stay where they were.
#include <string>

#include "support.h"

namespace korval::testing {
namespace {

using text::Encoding;

const std::string e_acute = "\xC3\xA9";        // 2 bytes
const std::string sun = "\xE6\x97\xA5";        // 3 bytes, a wide character
const std::string smile = "\xF0\x9F\x98\x80";  // 4 bytes

std::string a_times(std::size_t n) {
    return std::string(n, 'a');
}

enum class Cut { line, value_part, read };

struct CutCase {
    const char* name;
    std::string text;
    Encoding encoding;
    Cut cut;
    int limit;  // the read's max_value (the line and the part have theirs)
    std::string expected;
};

// What the store takes: the first line of the text, the value part of its
// first line, or the value a read of key K in section S gives.
std::string cut_by_the_store(const CutCase& c) {
    document doc(c.text);
    doc.info.encoding = c.encoding;
    char line[ini_line_length + 1];
    long pos = 0;
    if (c.cut == Cut::line) {
        get_ini_line(line, ini_line_length, &pos, doc.info.ini, c.encoding);
        return line;
    }
    if (c.cut == Cut::value_part) {
        char key[ini_part_length + 1], value[ini_part_length + 1];
        get_ini_line(line, ini_line_length, &pos, doc.info.ini, c.encoding);
        break_up_ini(line, key, value, c.encoding);
        return value;
    }
    char value[ini_line_length + 1] = "default";
    read_ini_string(&doc.info, "S", "K", value, c.limit);
    return value;
}

const CutCase cut_cases[] = {
    // A line of 255 bytes whose last character would take bytes 255 and 256.
    {"line_before_two_bytes", a_times(254) + e_acute + "\n", Encoding::utf8, Cut::line, 0,
     a_times(254)},
    {"line_before_three_bytes", a_times(253) + sun + "\n", Encoding::utf8, Cut::line, 0,
     a_times(253)},
    {"line_before_four_bytes", a_times(252) + smile + "\n", Encoding::utf8, Cut::line, 0,
     a_times(252)},
    {"line_ending_on_a_character", a_times(253) + e_acute + "b\n", Encoding::utf8, Cut::line, 0,
     a_times(253) + e_acute},
    {"line_in_ascii_text_cuts_as_utf8", a_times(254) + e_acute, Encoding::ascii, Cut::line, 0,
     a_times(254)},
    {"line_in_cp437_cuts_at_255_bytes", a_times(254) + e_acute, Encoding::cp437, Cut::line, 0,
     a_times(254) + "\xC3"},
    // "K = " and a value whose 127th byte starts a character.
    {"part_before_two_bytes", "K = " + a_times(126) + e_acute, Encoding::utf8, Cut::value_part, 0,
     a_times(126)},
    {"part_before_four_bytes", "K = " + a_times(125) + smile, Encoding::utf8, Cut::value_part, 0,
     a_times(125)},
    {"part_in_cp437", "K = " + a_times(126) + e_acute, Encoding::cp437, Cut::value_part, 0,
     a_times(126) + "\xC3"},
    // A read of 50 bytes (a description or a command), of 70 (the board's name).
    {"read_50_before_three_bytes", "[S]\nK = " + a_times(48) + sun + "\n", Encoding::utf8,
     Cut::read, 50, a_times(48)},
    {"read_50_of_wide_characters", "[S]\nK = " + sun + sun + sun + "\n", Encoding::utf8, Cut::read,
     7, sun + sun},
    {"read_70_before_two_bytes", "[S]\nK = " + a_times(69) + e_acute + "\n", Encoding::utf8,
     Cut::read, 70, a_times(69)},
    {"read_whole_when_it_fits", "[S]\nK = Caf" + e_acute + "\n", Encoding::utf8, Cut::read, 5,
     "Caf" + e_acute},
    {"read_in_cp437", "[S]\nK = Caf" + e_acute + "\n", Encoding::cp437, Cut::read, 4, "Caf\xC3"},
};

class StoreCuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(StoreCuts, NeverInsideAUtf8Character) {
    EXPECT_EQ(cut_by_the_store(GetParam()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreCuts, ::testing::ValuesIn(cut_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The rest of a line cut before a character is the next line, from that
// character on, so that no byte is lost to the cut.
TEST(StoreCuts, TheRestOfACutLineStartsWithTheCharacter) {
    document doc(a_times(254) + e_acute + "b\nnext\n");
    char line[ini_line_length + 1];
    long pos = 0;
    get_ini_line(line, ini_line_length, &pos, doc.info.ini, Encoding::utf8);
    get_ini_line(line, ini_line_length, &pos, doc.info.ini, Encoding::utf8);
    EXPECT_EQ(std::string(line), e_acute + "b");
}

class StoreLoad : public scratch_folder {};

// A load decides the text's encoding, once, from the text as loaded.
TEST_F(StoreLoad, DecidesTheEncoding) {
    struct Case {
        const char* name;
        std::string bytes;
        Encoding expected;
    };
    const Case cases[] = {
        {"utf8", "[KORVAL]\r\nBBS_NAME = Caf" + e_acute + "\r\n", Encoding::utf8},
        {"bom", "\xEF\xBB\xBF[KORVAL]\r\n", Encoding::utf8},
        {"cp437", "[KORVAL]\r\nBBS_NAME = Caf\x82\r\n", Encoding::cp437},
        {"ascii", "[KORVAL]\r\n", Encoding::ascii},
    };
    for (const Case& c : cases) {
        write_bytes("KORVAL.INI", c.bytes);
        ini_inforec info;
        ASSERT_NE(open_ini_file("KORVAL.INI", &info), nullptr) << c.name;
        EXPECT_EQ(static_cast<int>(info.encoding), static_cast<int>(c.expected)) << c.name;
        free_ini_info(&info);
    }
}

}  // namespace
}  // namespace korval::testing
