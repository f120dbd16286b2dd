// Key operations on in-memory documents: reads with their defaults, inserts
// at both insertion points, replacement in place, room at the size limit,
// numbers and yes/no values.
#include <string>

#include "support.h"

namespace korval {
namespace {

using testing::document;

// Runs the key operations on text held in memory, with no file involved, and compares the whole
// text afterwards with what is expected. Most tests are tables: each row builds a document from
// its text, makes one call, then checks the result, the text and the changes_made mark that tells
// a caller there is something to save. Reads are not passive, since a missing key is added with
// its default, so they share insertion rules with the writes. The room tests build documents with
// a chosen number of spare bytes to see what happens when a line does not fit.
struct read_case {
    const char* name;
    std::string text;
    const char* area;
    const char* indent;
    int max_value;
    int result;
    std::string value;  // the buffer afterwards; it held "dflt" on entry
    std::string after;  // the text afterwards
};

// The results are 1 for a key that was found, 2 when the section was missing and header and key
// were appended, 3 when the key was inserted into its section, and 0 when the line could not be
// written.
TEST(read_ini_string, reads_or_adds_the_key) {
    const std::string hand_edited =
        "; boot menu settings\n[korval]      ; any letter case\nbbs_name=The Board   ; "
        "comment\nNUMBER_ITEMS = 3\n";
    const std::string long_line = "[KORVAL]\n" + std::string(300, 'x') + "\nK = v\n";
    // Longer than the 127 characters a read hands out, and read with a limit of 200, so the cut
    // seen is the reader's own and not the caller's.
    const std::string stored_long = "[KORVAL]\nK = " + std::string(200, 'v') + "\n";
    // The header line would take 2 + 252 + 2 = 256 characters, one over the limit. The string is
    // declared ahead of the table because its row keeps a pointer into it.
    const std::string name252(252, 'n');  // "\n[name]\n" would pass 255 characters
    // A new key goes to the end of the text when its section is the last one, but directly under
    // the header when another section follows. An appended header starts with a line end: after a
    // finished line this shows as a blank line, after an unfinished one it merely ends that line.
    // With an empty section name no header is written. When a header occurs twice, the first alone
    // defines the section, so a key under the second counts as missing and is added.
    const read_case cases[] = {
        // found: nothing is written
        {"found", "[KORVAL]\nK = The Board\n", "KORVAL", "K", 70, 1, "The Board",
         "[KORVAL]\nK = The Board\n"},
        {"hand_edited_name", hand_edited, "KORVAL", "BBS_NAME", 70, 1, "The Board", hand_edited},
        {"hand_edited_count", hand_edited, "KORVAL", "NUMBER_ITEMS", 70, 1, "3", hand_edited},
        {"empty_value_keeps_default", "[KORVAL]\nK =\n", "KORVAL", "K", 70, 1, "dflt",
         "[KORVAL]\nK =\n"},
        {"no_equals_keeps_default", "[KORVAL]\nK\n", "KORVAL", "K", 70, 1, "dflt", "[KORVAL]\nK\n"},
        {"cut_to_max_value", "[KORVAL]\nK = ABCDEFGH\n", "KORVAL", "K", 3, 1, "ABC",
         "[KORVAL]\nK = ABCDEFGH\n"},
        {"first_of_two", "[KORVAL]\nK = 1\nK = 2\n", "KORVAL", "K", 70, 1, "1",
         "[KORVAL]\nK = 1\nK = 2\n"},
        {"semicolon_ends_value", "[KORVAL]\nK = a;b\n", "KORVAL", "K", 70, 1, "a",
         "[KORVAL]\nK = a;b\n"},
        {"bytes_above_127", "[KORVAL]\nK = \xE9t\xE9\xA0\n", "KORVAL", "K", 70, 1, "\xE9t\xE9\xA0",
         "[KORVAL]\nK = \xE9t\xE9\xA0\n"},
        {"after_a_long_line", long_line, "KORVAL", "K", 70, 1, "v", long_line},
        {"stored_value_cut_to_127", stored_long, "KORVAL", "K", 200, 1, std::string(127, 'v'),
         stored_long},
        {"broken_header_opens_any_section", "[KORV\nK = 1\n", "OTHER", "K", 70, 1, "1",
         "[KORV\nK = 1\n"},
        // section missing: header and key appended
        {"empty_text", "", "KORVAL", "K", 70, 2, "dflt", "\n[KORVAL]\nK = dflt\n"},
        {"after_last_line_end", "[A]\nx=1\n", "KORVAL", "K", 70, 2, "dflt",
         "[A]\nx=1\n\n[KORVAL]\nK = dflt\n"},
        {"after_unended_line", "[A]\nx=1", "KORVAL", "K", 70, 2, "dflt",
         "[A]\nx=1\n[KORVAL]\nK = dflt\n"},
        {"blanks_in_brackets", "[ KORVAL ]\nK = 1\n", "KORVAL", "K", 70, 2, "dflt",
         "[ KORVAL ]\nK = 1\n\n[KORVAL]\nK = dflt\n"},
        {"header_as_last_line", "x=1\n[KORVAL]", "KORVAL", "K", 70, 2, "dflt",
         "x=1\n[KORVAL]\n[KORVAL]\nK = dflt\n"},
        {"no_section_name", "K = 1\n", "", "K", 70, 2, "dflt", "K = 1\nK = dflt\n"},
        {"header_too_long_not_written", "K = 1\n", name252.c_str(), "K", 70, 0, "dflt", "K = 1\n"},
        {"no_section_name_unended", "K = 1", "", "K", 70, 2, "dflt", "K = 1\nK = dflt\n"},
        // key missing in its section: the default is inserted
        {"last_section", "[KORVAL]\nA = 1\n", "KORVAL", "K", 70, 3, "dflt",
         "[KORVAL]\nA = 1\nK = dflt\n"},
        {"last_section_unended", "[KORVAL]\nA = 1", "KORVAL", "K", 70, 3, "dflt",
         "[KORVAL]\nA = 1\nK = dflt\n"},
        {"section_before_another", "[KORVAL]\nA = 1\n[NEXT]\nK = 2\n", "KORVAL", "K", 70, 3, "dflt",
         "[KORVAL]\nK = dflt\nA = 1\n[NEXT]\nK = 2\n"},
        {"first_header_defines_section", "[K]\na=1\n[K]\nb=2\n", "K", "b", 70, 3, "dflt",
         "[K]\nb = dflt\na=1\n[K]\nb=2\n"},
    };
    for (const auto& c : cases) {
        document doc(c.text);
        // Holds the default on entry and the value on return. 256 bytes are enough for the largest
        // limit in the table, 200, plus its terminator.
        char value[256] = "dflt";
        EXPECT_EQ(read_ini_string(&doc.info, c.area, c.indent, value, c.max_value), c.result)
            << c.name;
        EXPECT_EQ(std::string(value), c.value) << c.name;
        EXPECT_EQ(doc.text(), c.after) << c.name;
        // The mark must be set exactly when the text differs, or a caller would save for nothing
        // or lose an added default.
        EXPECT_EQ(doc.info.changes_made, c.text == c.after ? 0 : 1) << c.name;
    }
}

// The call writes max_value + 1 bytes whatever the length of the value. With a limit of 6, "ab" is
// followed by NULs in bytes 2 to 6, and the '#' in byte 7 stays. A caller's buffer must therefore
// have one byte more than the limit it passes.
TEST(read_ini_string, value_buffer_is_filled_with_nul_up_to_max_value) {
    document doc("[KORVAL]\nK = ab\n");
    char value[8];
    std::memset(value, '#', sizeof value);
    EXPECT_EQ(read_ini_string(&doc.info, "KORVAL", "K", value, 6), 1);
    EXPECT_EQ(std::string(value, 8), std::string("ab\0\0\0\0\0#", 8));
}

// A NUL byte from the file ends the text the scans see; what follows it is
// kept, and what the store adds is found again by the next read.
TEST(read_ini_string, nul_byte_in_text) {
    document doc(testing::bytes("[A]\nx=1\0[KORVAL]\nK = hidden\n"));
    char value[71] = "dflt";
    // The scan stops at the NUL, so the later [KORVAL] is not seen and the section counts as
    // missing. The new lines go in before the NUL at offset 7; placed at the true end they would
    // be out of sight, and each read would add them again.
    EXPECT_EQ(read_ini_string(&doc.info, "KORVAL", "K", value, 70), 2);
    const std::string after =
        testing::bytes("[A]\nx=1\n[KORVAL]\nK = dflt\n\0[KORVAL]\nK = hidden\n");
    EXPECT_EQ(doc.text(), after);
    EXPECT_EQ(read_ini_string(&doc.info, "KORVAL", "K", value, 70), 1);
    EXPECT_EQ(doc.text(), after);
}

// There is no result field: what a write did is judged by the text and the mark alone.
struct set_case {
    const char* name;
    std::string text;
    const char* area;
    const char* indent;
    std::string value;
    std::string after;
};

TEST(set_ini_string, replaces_in_place_or_inserts) {
    const std::string k100(100, 'k');
    // 100 + 3 + 151 + 1 = 255 characters is the longest line written; the row with one more "v"
    // comes to 256 and changes nothing.
    const std::string v151(151, 'v');  // "k100 = v151\n" is 255 characters
    // A replacement rewrites the whole line from the caller's key and value, so the caller's
    // letter case wins and a trailing comment is dropped. A value with a semicolon is stored
    // whole, though a read stops at the semicolon. A header with nothing after its line is not
    // found as a section, which is why the rows that start from a bare "[KORVAL]\n" end with a
    // second header. A line that is too long must be refused before the old one is taken out.
    const set_case cases[] = {
        {"replace_keeps_order", "[KORVAL]\nA = 1\nB = 2\nC = 3\n", "KORVAL", "B", "9",
         "[KORVAL]\nA = 1\nB = 9\nC = 3\n"},
        {"replace_takes_callers_case", "[korval]\nbbs_name=Old ; note\nX = 1\n", "KORVAL",
         "BBS_NAME", "New", "[korval]\nBBS_NAME = New\nX = 1\n"},
        {"replace_first_of_two", "[KORVAL]\nK = 1\nK = 2\n", "KORVAL", "K", "9",
         "[KORVAL]\nK = 9\nK = 2\n"},
        {"replace_unended_last_line", "[KORVAL]\nK = 1", "KORVAL", "K", "22", "[KORVAL]\nK = 22\n"},
        {"replace_only_in_its_section", "[A]\nK = 1\n[KORVAL]\nK = 2\n", "KORVAL", "K", "9",
         "[A]\nK = 1\n[KORVAL]\nK = 9\n"},
        {"value_with_semicolon_written_whole", "[KORVAL]\n", "KORVAL", "K", "a;b",
         "[KORVAL]\n\n[KORVAL]\nK = a;b\n"},
        {"insert_at_end_of_last_section", "[A]\nx\n[KORVAL]\nA = 1\n", "KORVAL", "K", "v",
         "[A]\nx\n[KORVAL]\nA = 1\nK = v\n"},
        {"insert_under_header", "[KORVAL]\nA = 1\n[B]\n", "KORVAL", "K", "v",
         "[KORVAL]\nK = v\nA = 1\n[B]\n"},
        {"insert_into_empty_section", "[KORVAL]\n[B]\n", "KORVAL", "K", "v",
         "[KORVAL]\nK = v\n[B]\n"},
        {"append_section", "[A]\n", "KORVAL", "K", "v", "[A]\n\n[KORVAL]\nK = v\n"},
        {"append_bare_key", "[A]\nK = 1\n", "", "K", "v", "[A]\nK = 1\nK = v\n"},
        {"longest_line", "[KORVAL]\n", "KORVAL", k100.c_str(), v151,
         "[KORVAL]\n\n[KORVAL]\n" + k100 + " = " + v151 + "\n"},
        {"line_too_long_not_written", "[KORVAL]\nK = 1\n", "KORVAL", k100.c_str(), v151 + "v",
         "[KORVAL]\nK = 1\n"},
        {"too_long_leaves_old_line", "[KORVAL]\nK = 1\n", "KORVAL", "K", std::string(300, 'v'),
         "[KORVAL]\nK = 1\n"},
    };
    for (const auto& c : cases) {
        document doc(c.text);
        set_ini_string(&doc.info, c.area, c.indent, c.value.c_str());
        EXPECT_EQ(doc.text(), c.after) << c.name;
        EXPECT_EQ(doc.info.changes_made, c.text == c.after ? 0 : 1) << c.name;
        // fsize must stay below the allocation, because the terminator needs a byte of its own.
        EXPECT_LT(doc.info.fsize, doc.info.allocated) << c.name;
    }
}

// --- Room ---------------------------------------------------------------

// The text of a document whose buffer cannot grow (one more step would pass
// 65535) and has `room` bytes left, terminator included: `head`, then blank
// lines.  Make the document with document(text, room).
constexpr long last_allocation = 64499;
// The length comes to 64499 - room, so that a document made with the same room has an allocation
// of exactly 64499; one more step would make 65999. The head must be shorter than that length,
// since the subtraction is unsigned.
std::string full_text(const std::string& head, long room) {
    return head + std::string(static_cast<std::size_t>(last_allocation - room) - head.size(), '\n');
}

// 64035 + 1500 = 65535 is still allowed, while 64036 would give 65536. A refusal returns null but
// leaves the old buffer, its text and its allocation in use, so the caller can carry on with the
// document.
TEST(increase_ini_allocation, grows_by_one_step_up_to_the_limit) {
    const struct {
        long allocated;
        bool grows;
    } cases[] = {{1500, true}, {64035, true}, {64036, false}, {65535, false}};
    for (const auto& c : cases) {
        // The allocation is the text's length plus the room, so 3 is taken off for "abc".
        document doc("abc", c.allocated - 3);
        char* grown = increase_ini_allocation(&doc.info);
        EXPECT_EQ(grown != nullptr, c.grows) << c.allocated;
        EXPECT_EQ(doc.info.allocated, c.grows ? c.allocated + 1500 : c.allocated) << c.allocated;
        EXPECT_EQ(doc.text(), "abc");
        EXPECT_STREQ(doc.info.ini, "abc");
    }
}

TEST(room, an_insert_grows_the_buffer_once) {
    // The allocation starts at 9 + 1 = 10, with the spare byte taken by the terminator. Header and
    // key line add 10 + 6 = 16 characters in two parts, and the single step of 1500 must serve
    // both.
    document doc("[KORVAL]\n", 1);
    set_ini_string(&doc.info, "KORVAL", "K", "v");
    EXPECT_EQ(doc.text(), "[KORVAL]\n\n[KORVAL]\nK = v\n");
    EXPECT_EQ(doc.info.allocated, 9 + 1 + 1500);
}

TEST(room, full_document_keeps_every_key) {
    const std::string head = "[KORVAL]\nK = 1\n";
    // Five spare bytes leave room for 4 characters besides the terminator. [B] makes KORVAL a
    // section followed by another, so a new key would go under its header and not at the end.
    document doc(full_text(head + "[B]\n", 5), 5);
    ASSERT_EQ(doc.info.allocated, last_allocation);
    const std::string before = doc.text();

    // Needs 13 characters more than the old line and has 4. The room must be checked before the
    // old line is removed, or the key would be lost. The two inserts that follow need 8 and 6
    // characters and are refused as well.
    set_ini_string(&doc.info, "KORVAL", "K", "a longer value");  // replacement
    set_ini_string(&doc.info, "KORVAL", "NEW", "v");             // insertion
    set_ini_number(&doc.info, "KORVAL", "N", 7);
    EXPECT_TRUE(testing::same_text(doc.text(), before));
    EXPECT_EQ(doc.info.changes_made, 0);

    // Room is needed for the difference in length alone, which is 0 here, so a full document can
    // still be edited.
    set_ini_string(&doc.info, "KORVAL", "K", "2");  // a replacement of the same length fits
    EXPECT_EQ(doc.text().substr(0, head.size()), "[KORVAL]\nK = 2\n");
    EXPECT_EQ(doc.info.changes_made, 1);
}

TEST(room, reads_without_room) {
    {  // no room for the key line: 0, the default kept, nothing marked
        // The line "K = dflt\n" has 9 characters, and 4 fit.
        document doc(full_text("", 5), 5);
        char value[71] = "dflt";
        EXPECT_EQ(read_ini_string(&doc.info, "", "K", value, 70), 0);
        EXPECT_STREQ(value, "dflt");
        EXPECT_EQ(doc.info.changes_made, 0);
    }
    {  // room for the header only: it stays, but nothing is marked to save
        // The header takes 10 characters and leaves 2 bytes, too few for the key line of 9. Header
        // and key are thus separate inserts, and the first is not taken back when the second
        // fails.
        document doc(full_text("", 12), 12);
        char value[71] = "dflt";
        EXPECT_EQ(read_ini_string(&doc.info, "KORVAL", "K", value, 70), 0);
        EXPECT_TRUE(testing::same_text(doc.text(), full_text("", 12) + "\n[KORVAL]\n"));
        EXPECT_EQ(doc.info.changes_made, 0);
    }
    {  // a missing number key is marked changed even without room
        document doc(full_text("[KORVAL]\nA = 1\n", 5), 5);
        // The number read returns its default whether or not it could be stored, and unlike the
        // string read it sets the mark without asking. A set mark therefore does not prove that
        // the text has changed.
        EXPECT_EQ(read_ini_number(&doc.info, "KORVAL", "N", 42), 42);
        EXPECT_EQ(doc.info.changes_made, 1);
        EXPECT_TRUE(testing::same_text(doc.text(), full_text("[KORVAL]\nA = 1\n", 5)));
    }
}

// --- Numbers ----------------------------------------------------------------

TEST(read_ini_number, converts_the_stored_text) {
    // Conversion takes an optional sign and the leading digits and ignores the rest. The result is
    // a full long, so 70000 comes back whole here, while the one-shot call on a file cuts it to 16
    // bits.
    const struct {
        const char* stored;
        long number;
    } cases[] = {
        {"42", 42},       {"-7", -7},
        {"+5", 5},        {"12abc", 12},
        {"abc", 0},       {"", 0},  // an empty value reads as 0, not as the default
        {"70000", 70000}, {"-2147483648", -2147483648L},
    };
    for (const auto& c : cases) {
        document doc(std::string("[KORVAL]\nN = ") + c.stored + "\n");
        // The default 99 matches no row, so a result of 0 can be told from the default.
        EXPECT_EQ(read_ini_number(&doc.info, "KORVAL", "N", 99), c.number) << c.stored;
        EXPECT_EQ(doc.info.changes_made, 0) << c.stored;
    }
}

// Number keys follow the same placement rules as string keys: at the end of the last section,
// under the header when another section follows, with a new header when the section is missing,
// and bare when no section is named.
TEST(read_ini_number, missing_key_gets_the_default) {
    const struct {
        const char* text;
        const char* area;
        const char* after;
    } cases[] = {
        {"[KORVAL]\nA = 1\n", "KORVAL", "[KORVAL]\nA = 1\nN = -5\n"},
        {"[KORVAL]\nA = 1\n[B]\n", "KORVAL", "[KORVAL]\nN = -5\nA = 1\n[B]\n"},
        {"", "KORVAL", "\n[KORVAL]\nN = -5\n"},
        {"A = 1\n", "", "A = 1\nN = -5\n"},
    };
    for (const auto& c : cases) {
        document doc(c.text);
        EXPECT_EQ(read_ini_number(&doc.info, c.area, "N", -5), -5) << c.text;
        EXPECT_EQ(doc.text(), c.after) << c.text;
        EXPECT_EQ(doc.info.changes_made, 1) << c.text;
    }
}

TEST(set_ini_number, writes_signed_decimal) {
    document doc("[KORVAL]\nN = 1\nM = 2\n");
    // Finds N whatever the letter case and rewrites the line with the caller's "n". L is missing
    // and goes to the end, as this is the last section.
    set_ini_number(&doc.info, "KORVAL", "n", -123);
    set_ini_number(&doc.info, "KORVAL", "L", 2147483647L);
    EXPECT_EQ(doc.text(), "[KORVAL]\nn = -123\nM = 2\nL = 2147483647\n");
}

// --- Yes/no -----------------------------------------------------------------

TEST(read_ini_boolean, reads_yes_no_or_neither) {
    // The whole value has to match one of the words, in any letter case, so "yes please" and "01"
    // give -1 like any other text. An unknown stored word does not fall back on the default: "Y"
    // with "YES" is still -1.
    const struct {
        const char* stored;
        const char* fallback;
        int result;
    } cases[] = {
        {"yes", "NO", 1},          {"YeS", "NO", 1},    {"TRUE", "NO", 1}, {"1", "NO", 1},
        {"no", "YES", 0},          {"False", "YES", 0}, {"0", "YES", 0},   {"Y", "YES", -1},
        {"yes please", "YES", -1}, {"01", "YES", -1},   {"", "yes", 1},  // an empty stored value
                                                                         // leaves the default to
                                                                         // decide
        {"", "maybe", -1},
    };
    for (const auto& c : cases) {
        document doc(std::string("[KORVAL]\nB = ") + c.stored + "\n");
        EXPECT_EQ(read_ini_boolean(&doc.info, "KORVAL", "B", c.fallback), c.result) << c.stored;
    }
}

// The default is matched without regard to case but stored exactly as given, so "No" is not turned
// into capitals.
TEST(read_ini_boolean, missing_key_written_as_the_caller_gave_it) {
    document doc("[KORVAL]\n[B]\n");
    EXPECT_EQ(read_ini_boolean(&doc.info, "KORVAL", "FLAG", "No"), 0);
    EXPECT_EQ(doc.text(), "[KORVAL]\nFLAG = No\n[B]\n");
}

TEST(read_ini_boolean, long_default_cut_to_50) {
    document doc("[KORVAL]\n[B]\n");
    // The 50th character is the "y", so "z-and-more" is cut off before the default is stored. The
    // result is -1 because what remains is neither a yes nor a no word.
    const std::string fallback = std::string(49, 'x') + "yz-and-more";
    EXPECT_EQ(read_ini_boolean(&doc.info, "KORVAL", "FLAG", fallback.c_str()), -1);
    EXPECT_EQ(doc.text(), "[KORVAL]\nFLAG = " + std::string(49, 'x') + "y\n[B]\n");
}

}  // namespace
}  // namespace korval
