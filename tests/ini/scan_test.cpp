// The line scanners: how a text is cut into lines, stripped, split into key
// and value, and searched for a section.
#include <string>
#include <vector>

#include "support.h"

namespace korval {
namespace {

// Calls get_ini_line until it returns null. The position it keeps in pos is the only state carried
// between calls, so the loop ends only if each successful call moves pos forward.
std::vector<std::string> all_lines(const std::string& text) {
    std::vector<std::string> lines;
    // One byte beyond the limit passed below, for the closing NUL of a line that fills it.
    char buff[ini_line_length + 1];
    long pos = 0;
    while (get_ini_line(buff, ini_line_length, &pos, text.c_str())) lines.push_back(buff);
    return lines;
}

// The text goes through all_lines and must give exactly these lines; the name only labels a
// failure.
struct line_case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

TEST(get_ini_line, cuts_text_into_lines) {
    // A line exactly at the limit must take its LF with it. Were the LF left behind, the next call
    // would return an empty line before "z".
    const std::string x255(255, 'x');
    const line_case cases[] = {
        {"empty_text", "", {}},
        {"last_line_without_end", "a\nb", {"a", "b"}},
        {"blank_lines", "\n\n", {"", ""}},
        {"comment_cut", "k=v ; note\n;only a comment\n", {"k=v ", ""}},
        {"long_line_split",
         std::string(300, 'y') + "\nz",
         {std::string(255, 'y'), std::string(45, 'y'), "z"}},
        {"exactly_255_keeps_its_end", x255 + "\nz", {x255, "z"}},
        {"bytes_above_127", "\xE9t\xE9\n\xFF", {"\xE9t\xE9", "\xFF"}},
    };
    for (const auto& c : cases) EXPECT_EQ(all_lines(c.text), c.lines) << c.name;
}

TEST(get_ini_line, at_the_end_changes_nothing) {
    char buff[ini_line_length + 1] = "untouched";
    // Three is the length of "ab\n", so the scan starts on the closing NUL.
    long pos = 3;
    EXPECT_EQ(get_ini_line(buff, ini_line_length, &pos, "ab\n"), nullptr);
    EXPECT_EQ(pos, 3);
    EXPECT_STREQ(buff, "untouched");
}

TEST(strip_string, removes_exactly_the_six_blanks) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {" \t\v\f\r\n a b \n\r\f\v\t ", "a b"},
        {"   ", ""},
        {"", ""},
        {"\xA0x\xA0", "\xA0x\xA0"},  // byte 160 is not a blank
        {"\x1b x", "\x1b x"},
    };
    for (const auto& c : cases) {
        // strip_string takes a writable char pointer, so each literal is copied first. For the
        // empty case &buffer[0] is still valid and points at the NUL.
        std::string buffer = c.in;
        EXPECT_STREQ(strip_string(&buffer[0]), c.out) << '"' << c.in << '"';
    }
}

TEST(break_up_ini, splits_key_and_value) {
    // Longer than a key may be: the key is cut to 127 characters, yet the "=" after all 200 must
    // still be found for the value to be "1".
    const std::string k200(200, 'k');
    // Fills a value exactly. With 20 blanks before it, all 127 characters survive only if the
    // blanks are dropped before the limit is applied; otherwise 107 would be left.
    const std::string v127(127, 'v');
    const struct {
        const char* name;
        std::string line;
        std::string key;
        std::string value;
    } cases[] = {
        {"spaced", "  BBS_NAME =  The Board  ", "BBS_NAME", "The Board"},
        {"value_with_equals", "cmd=a=b", "cmd", "a=b"},
        {"no_equals", "lonely", "lonely", ""},
        {"empty_line", "", "", ""},
        {"empty_key", " = x", "", "x"},
        {"long_key_cut", k200 + "=1", std::string(127, 'k'), "1"},
        {"long_value_cut_after_its_blanks", "k=" + std::string(20, ' ') + v127 + "tail", "k", v127},
        {"value_in_brackets", "k=[KORVAL]", "k", "[KORVAL]"},
    };
    for (const auto& c : cases) {
        std::string buff = c.line;
        char w1[ini_part_length + 1];
        char w2[ini_part_length + 1];
        break_up_ini(&buff[0], w1, w2);
        EXPECT_EQ(w1, c.key) << c.name;
        EXPECT_EQ(w2, c.value) << c.name;
    }
}

// The expected result is the text that follows the returned position.
TEST(find_ini_area, finds_the_line_after_the_header) {
    const struct {
        const char* name;
        std::string text;
        const char* area;
        // An empty rest means the position is the end of the text, which is the result both for a
        // missing section and for a header with nothing after it. In the case cut by the line
        // limit, 250 blanks and "[KORV" make up 255 characters, so the search stops at that broken
        // header and "AL]" follows.
        std::string rest;
    } cases[] = {
        {"found", "x=1\n[A]\na=1\n[KORVAL]\nk=2\n", "KORVAL", "k=2\n"},
        {"case_of_letters", "[korval]  ; any case\nk\n", "KORVAL", "k\n"},
        {"blanks_in_brackets_are_the_name", "[ KORVAL ]\nk\n", "KORVAL", ""},
        {"blanks_in_brackets_match_themselves", "[ KORVAL ]\nk\n", " korval ", "k\n"},
        {"text_after_bracket_ignored", "  [KORVAL] junk\nk\n", "KORVAL", "k\n"},
        {"broken_header_stops_any_search", "[A]\n[KORV\n[KORVAL]\nk\n", "KORVAL", "[KORVAL]\nk\n"},
        {"missing", "[A]\na\n", "KORVAL", ""},
        {"header_as_last_line", "a\n[KORVAL]", "KORVAL", ""},
        {"value_in_brackets_is_no_header", "k=[KORVAL]\nz\n", "KORVAL", ""},
        {"commented_header", ";[KORVAL]\nz\n", "KORVAL", ""},
        {"first_of_two_headers", "[K]\na\n[K]\nb\n", "k", "a\n[K]\nb\n"},
        {"empty_text", "", "KORVAL", ""},
        {"byte_order_mark", "\xEF\xBB\xBF[KORVAL]\nk\n", "KORVAL", "k\n"},
        {"byte_order_mark_only_at_start", "a\n\xEF\xBB\xBF[KORVAL]\nk\n", "KORVAL", ""},
        {"other_blanks_before_header", "\v\f\r\t [KORVAL]\nk\n", "KORVAL", "k\n"},
        // A long line is taken 255 characters at a time: its rest is a line.
        {"header_after_255_characters", std::string(255, 'x') + "[KORVAL]\nk\n", "KORVAL", "k\n"},
        {"header_cut_by_the_line_limit", std::string(250, ' ') + "[KORVAL]\nk\n", "KORVAL",
         "AL]\nk\n"},
        {"text_ends_at_a_nul", std::string("a\n\0[KORVAL]\nk\n", 14), "KORVAL",
         std::string("\0[KORVAL]\nk\n", 12)},
    };
    for (const auto& c : cases) {
        long pos = find_ini_area(c.text.c_str(), c.area);
        // These two checks must come before substr: a negative position would turn into a huge
        // unsigned one, and substr throws for a start beyond the size. A position equal to the
        // size is valid and gives "".
        ASSERT_GE(pos, 0) << c.name;
        ASSERT_LE(pos, static_cast<long>(c.text.size())) << c.name;
        // Compared as std::string, so bytes after a NUL count: in the last case the scan stops at
        // position 2 of 14 and 12 bytes remain.
        EXPECT_EQ(c.text.substr(static_cast<std::size_t>(pos)), c.rest) << c.name;
    }
}

}  // namespace
}  // namespace korval
