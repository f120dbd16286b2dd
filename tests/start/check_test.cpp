// korval --check over KORVAL.INI texts: what it prints and its exit code.
#include "start/check.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_files.h"

namespace korval::testing {
namespace {

// The README's sample file, CR LF as korval writes it.
const std::string sample =
    dos("[KORVAL]\n"
        "BBS_NAME = The Board\n"
        "NUMBER_ITEMS = 3\n"
        "ITEM_1_DESC = Start The BBS\n"
        "ITEM_1_COMM = bbs.sh\n"
        "ITEM_2_DESC = Mail Tosser\n"
        "ITEM_2_COMM = toss.sh\n"
        "ITEM_3_DESC = DOS Shell\n"
        "ITEM_3_COMM = command\n");

// A section of one configured item, and `more` lines after it.
std::string one_item(const std::string& more = "") {
    return "[KORVAL]\n"
           "BBS_NAME = The Board\n"
           "NUMBER_ITEMS = 1\n"
           "ITEM_1_DESC = Start The BBS\n"
           "ITEM_1_COMM = bbs.sh\n" +
           more;
}

// Makes values that sit exactly on a limit or one past it: 50 bytes of command are whole, 27
// characters of description fill a bar, 70 bytes of title fit and 71 do not.
std::string times(char c, std::size_t n) {
    // Parentheses pick the constructor that takes a count and a character. Braces would prefer the
    // one that takes a list of characters, and `n` does not convert to a character there.
    return std::string(n, c);
}

const std::string no_section =
    "KORVAL.INI:1: no [KORVAL] section: the next start adds one with BBS_NAME, NUMBER_ITEMS, "
    "ITEM_1_DESC and ITEM_1_COMM at their defaults, and the first run will start\n";
// Has neither the "KORVAL.INI:6: " in front nor the line end; the cases that expect it add both.
// The finding needs text after the Ctrl-Z: where blanks, a line end and a second Ctrl-Z are all
// that follows, the file has nothing to say.
const std::string ctrl_z_ends =
    "a Ctrl-Z ends what korval reads: the text after it is not read, and saves keep it as it "
    "stands";
const std::string editor_writes_1 =
    "KORVAL.INI:3: NUMBER_ITEMS is \"2\": the editor would write 1, the number of items "
    "configured from item 1 on\n";
// The middle of a finding, without file name or line end. The counts "abc" and "-1" share it: both
// leave the menu without items although item 1 is configured.
const std::string no_item =
    "the menu shows no item, and KV.BAT gets an empty command when the count runs out or Enter "
    "is pressed";

// The findings of items `first` to `last`, all missing, at the header of line 1.
std::string items_added(int first, int last) {
    // Serves the count that is too high: with NUMBER_ITEMS = 15 the next start writes 9, so a file
    // that holds item 1 alone lacks items 2 to 9, and a call with 2 and 9 gives eight lines.
    std::string findings;
    // Both ends are included, and a `first` above `last` gives an empty string.
    for (int n = first; n <= last; ++n) {
        std::string item = "ITEM_" + std::to_string(n);
        // One finding covers both keys of an item and names the header's line, because absent keys
        // have no line of their own. The words about the menu go with the first item alone: the
        // menu stops at the first unconfigured item, here 2, so the lack of items 3 to 9 does not
        // move that point.
        findings += "KORVAL.INI:1: " + item + "_DESC and " + item +
                    "_COMM are missing: the next start adds \"" + item +
                    "_DESC = PROGRAM DESCRIPTION HERE\" and \"" + item +
                    "_COMM = PROGRAM COMMAND HERE\"" +
                    (n == first ? ", and the menu stops before item " + std::to_string(n) : "") +
                    "\n";
    }
    return findings;
}

// One text and the complete result expected for it. Cases give their values by position, so the
// order of the fields matters. Where a rule has a limit, neighbouring cases often hold both sides
// of it, so that a shift by one fails: a description of 27 characters has no finding and one of 28
// is cut, except in item 6, whose bar shows 26.
struct CheckCase {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters, digits and underscores; GoogleTest refuses other names.
    const char* name;
    std::string ini;
    // Compared whole, so the order of the findings and the last line end count. A file without
    // findings still prints one line, with its number of items: "1 item" or "3 items".
    std::string out;
    // 0 goes with the "nothing to say" line and 1 with one or more findings. The 2 of a refused
    // file is left to the CheckRefusal tests, since such a file puts its text in `err`, for which
    // a case has no field.
    int exit_code;
};

// Named by its case, not dumped byte by byte.
void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

// Holds the case and no state of its own: check_ini_bytes takes the text as a string, so these
// tests write no KORVAL.INI and have nothing to clean up.
class Check : public ::testing::TestWithParam<CheckCase> {};

// Runs once for each entry of the list below. A new rule of the check needs an entry with a text
// that breaks it and, where it has a limit, one that just keeps it.
TEST_P(Check, PrintsItsFindingsAndExitCode) {
    // One call returns both output texts and the exit code, so the expectations below judge the
    // same run.
    CheckReport report = check_ini_bytes(GetParam().ini);
    // EXPECT lets the test go on after a mismatch, so a wrong text and a wrong exit code show up
    // together.
    EXPECT_EQ(report.out, GetParam().out);
    // Findings are the result of the check and go to `out`, so `err` stays empty even when the
    // exit code is 1.
    EXPECT_EQ(report.err, "");
    EXPECT_EQ(report.exit_code, GetParam().exit_code);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, Check, ::testing::Values(
    CheckCase{"readme_sample", sample, "KORVAL.INI: 3 items, nothing to say\n", 0},
    CheckCase{"one_item_lf_only", one_item(), "KORVAL.INI: 1 item, nothing to say\n", 0},
    CheckCase{"comments_of_their_own_and_other_sections",
              "; boot menu\n[other]\nx = a;b\n" + one_item("; the end\n[more]\nITEM_1_DESC = x\n"),
              "KORVAL.INI: 1 item, nothing to say\n", 0},
    CheckCase{"empty_file", "", no_section, 1},
    CheckCase{"header_in_other_case_with_blanks_inside", "[ KORVAL ]\nBBS_NAME = x\n", no_section,
              1},
    CheckCase{"header_is_the_last_line", dos("; menu\n[korval]\n"),
              "KORVAL.INI:2: [KORVAL] is the last line: a section without lines counts as "
              "missing, the next start adds another with BBS_NAME, NUMBER_ITEMS, ITEM_1_DESC and "
              "ITEM_1_COMM at their defaults, and the first run will start\n", 1},
    CheckCase{"item_1_unconfigured",
              dos(one_item().replace(one_item().find("Start The BBS"), 13,
                                     "PROGRAM DESCRIPTION HERE")),
              "KORVAL.INI:4: item 1 is not configured: the first run will start\n", 1},
    CheckCase{"item_1_missing", "[KORVAL]\nBBS_NAME = x\n",
              "KORVAL.INI:1: NUMBER_ITEMS is missing: the next start adds \"NUMBER_ITEMS = 1\"\n"
              "KORVAL.INI:1: ITEM_1_DESC and ITEM_1_COMM are missing: the next start adds "
              "\"ITEM_1_DESC = PROGRAM DESCRIPTION HERE\" and \"ITEM_1_COMM = PROGRAM COMMAND "
              "HERE\", and the first run will start\n", 1},
    CheckCase{"board_name_missing", one_item().substr(one_item().find("NUMBER_ITEMS")).insert(0, "[KORVAL]\n"),
              "KORVAL.INI:1: BBS_NAME is missing: the next start adds \"BBS_NAME = YOUR NAME "
              "HERE\", and the title shows \"YOUR NAME HERE\"\n", 1},
    // Every start runs the placeholder command: the loop fails with it at every round.
    CheckCase{"command_misspelled", one_item().replace(one_item().find("ITEM_1_COMM"), 11, "ITEM1_COMM"),
              "KORVAL.INI:5: ITEM1_COMM is no key korval reads, and ITEM_1_COMM is missing: the "
              "next start adds \"ITEM_1_COMM = PROGRAM COMMAND HERE\", and item 1, which the end "
              "of the count picks, then runs \"PROGRAM COMMAND HERE\"\n", 1},
    CheckCase{"description_misspelled_in_another_way",
              one_item("ITEM_2-Desc = Two\nITEM_2_COMM = two\n").replace(
                  one_item().find("= 1"), 3, "= 2"),
              editor_writes_1 + "KORVAL.INI:6: ITEM_2-Desc is no key korval reads, and ITEM_2_DESC is missing: the "
              "next start adds \"ITEM_2_DESC = PROGRAM DESCRIPTION HERE\", and the menu stops "
              "before item 2\n", 1},
    CheckCase{"second_item_missing", one_item().replace(one_item().find("= 1"), 3, "= 2"),
              "KORVAL.INI:1: ITEM_2_DESC and ITEM_2_COMM are missing: the next start adds "
              "\"ITEM_2_DESC = PROGRAM DESCRIPTION HERE\" and \"ITEM_2_COMM = PROGRAM COMMAND "
              "HERE\", and the menu stops before item 2\n" + editor_writes_1, 1},
    CheckCase{"empty_values_read_as_their_defaults",
              one_item("ITEM_2_DESC = Two\nITEM_2_COMM =   ; later\n")
                  .replace(one_item().find("= 1"), 3, "= 2")
                  .replace(one_item().find("= The Board"), 11, "="),
              "KORVAL.INI:2: BBS_NAME is empty: it reads as \"YOUR NAME HERE\", and the title shows "
              "\"YOUR NAME HERE\"\n"
              "KORVAL.INI:7: ITEM_2_COMM is cut at the \";\": \"; later\" is not read (a \";\" starts "
              "a comment)\n"
              "KORVAL.INI:7: ITEM_2_COMM is empty: it reads as \"PROGRAM COMMAND HERE\", and item 2 "
              "then runs \"PROGRAM COMMAND HERE\"\n", 1},
    CheckCase{"command_cut_at_semicolon",
              one_item().replace(one_item().find("bbs.sh"), 6, "cd /bbs; ./bbs.sh  ; go"),
              "KORVAL.INI:5: ITEM_1_COMM is cut at the \";\": \"; ./bbs.sh  ; go\" is not read "
              "(a \";\" starts a comment)\n", 1},
    CheckCase{"key_without_equals_before_semicolon_is_no_cut",
              one_item("ITEM_1_COMM ; = x\nITEM_1_DESC2 = y ; z\n").replace(
                  one_item().find("ITEM_1_COMM = bbs.sh"), 21, ""),
              "KORVAL.INI:5: ITEM_1_COMM is empty: it reads as \"PROGRAM COMMAND HERE\", and item "
              "1, which the end of the count picks, then runs \"PROGRAM COMMAND HERE\"\n", 1},
    CheckCase{"command_of_50_bytes_is_whole",
              one_item().replace(one_item().find("bbs.sh"), 6, times('c', 50)),
              "KORVAL.INI: 1 item, nothing to say\n", 0},
    CheckCase{"command_over_50_bytes",
              one_item().replace(one_item().find("bbs.sh"), 6,
                                 "IF EXIST C:\\MAIL\\IN.PKT TOSS C:\\MAIL\\IN.PKT ELSE ECHO"),
              "KORVAL.INI:5: ITEM_1_COMM is 53 bytes long: KV.BAT will hold its first 50, "
              "\"IF EXIST C:\\MAIL\\IN.PKT TOSS C:\\MAIL\\IN.PKT ELSE E\"\n", 1},
    CheckCase{"description_of_27_fills_the_bar",
              one_item().replace(one_item().find("Start The BBS"), 13, times('d', 27)),
              "KORVAL.INI: 1 item, nothing to say\n", 0},
    CheckCase{"description_of_28_is_cut",
              one_item().replace(one_item().find("Start The BBS"), 13,
                                 "Start The BBS and its doors!"),
              "KORVAL.INI:4: ITEM_1_DESC does not show whole: its bar shows "
              "\"Start The BBS and its doors\"\n", 1},
    CheckCase{"description_over_49",
              one_item().replace(one_item().find("Start The BBS"), 13, times('d', 60)),
              "KORVAL.INI:4: ITEM_1_DESC does not show whole: its bar shows \"" +
                  times('d', 27) + "\"\n", 1},
    CheckCase{"slot_6_has_one_cell_less",
              "[KORVAL]\nBBS_NAME = b\nNUMBER_ITEMS = 6\nITEM_1_DESC = 1\nITEM_2_DESC = 2\n"
              "ITEM_3_DESC = 3\nITEM_4_DESC = 4\nITEM_5_DESC = 5\nITEM_6_DESC = " + times('6', 27) +
                  "\nITEM_1_COMM = 1\nITEM_2_COMM = 2\nITEM_3_COMM = 3\nITEM_4_COMM = 4\n"
                  "ITEM_5_COMM = 5\nITEM_6_COMM = 6\n",
              "KORVAL.INI:9: ITEM_6_DESC does not show whole: its bar shows \"" +
                  times('6', 26) + "\"\n", 1},
    CheckCase{"title_of_70_is_whole",
              one_item().replace(one_item().find("The Board"), 9, times('t', 70)),
              "KORVAL.INI: 1 item, nothing to say\n", 0},
    CheckCase{"title_over_70",
              one_item().replace(one_item().find("The Board"), 9, times('t', 71)),
              "KORVAL.INI:2: BBS_NAME is 71 bytes long: the title shows its first 70, \"" +
                  times('t', 70) + "\"\n", 1},
    CheckCase{"key_given_again_in_any_case", one_item("item_1_desc = Other\nITEM_1_DESC = Third\n"),
              "KORVAL.INI:6: item_1_desc is given again: line 4 counts\n"
              "KORVAL.INI:7: ITEM_1_DESC is given again: line 4 counts\n", 1},
    CheckCase{"section_given_again", one_item("[other]\n[Korval]\nBBS_NAME = never\n"),
              "KORVAL.INI:7: [KORVAL] is given again: the section of line 1 counts, the lines "
              "under this one are not read\n", 1},
    CheckCase{"broken_header_takes_the_section",
              "[menu\n" + one_item().substr(9) + "[KORVAL]\nITEM_1_DESC = b\n",
              "KORVAL.INI:1: \"[menu\" has no \"]\": the store takes the [KORVAL] section to "
              "begin under it\n"
              "KORVAL.INI:6: [KORVAL] is given again: the section of line 1 counts, the lines "
              "under this one are not read\n", 1},
    CheckCase{"text_after_ctrl_z", dos(one_item()) + "\x1a" "ITEM_2_DESC = lost\r\n",
              "KORVAL.INI:6: " + ctrl_z_ends + "\n"
              "KORVAL.INI:6: ITEM_2_DESC stands after the Ctrl-Z of line 6, where reading stops: "
              "it is not read\n", 1},
    // The start cannot see items 2 and 3: it adds their placeholders before the Ctrl-Z.
    CheckCase{"ctrl_z_hides_items",
              sample.substr(0, sample.find("ITEM_2_DESC")) + "\x1a" +
                  sample.substr(sample.find("ITEM_2_DESC")),
              "KORVAL.INI:3: NUMBER_ITEMS is \"3\": the editor would write 1, the number of items "
              "configured from item 1 on\n"
              "KORVAL.INI:6: " + ctrl_z_ends + "\n"
              "KORVAL.INI:6: ITEM_2_DESC stands after the Ctrl-Z of line 6, where reading stops: "
              "the next start adds \"ITEM_2_DESC = PROGRAM DESCRIPTION HERE\", and the menu stops "
              "before item 2\n"
              "KORVAL.INI:7: ITEM_2_COMM stands after the Ctrl-Z of line 6, where reading stops: "
              "the next start adds \"ITEM_2_COMM = PROGRAM COMMAND HERE\"\n"
              "KORVAL.INI:8: ITEM_3_DESC stands after the Ctrl-Z of line 6, where reading stops: "
              "the next start adds \"ITEM_3_DESC = PROGRAM DESCRIPTION HERE\"\n"
              "KORVAL.INI:9: ITEM_3_COMM stands after the Ctrl-Z of line 6, where reading stops: "
              "the next start adds \"ITEM_3_COMM = PROGRAM COMMAND HERE\"\n", 1},
    CheckCase{"ctrl_z_and_blanks_ending_the_file", dos(one_item()) + "\x1a\r\n\x1a  ",
              "KORVAL.INI: 1 item, nothing to say\n", 0},
    CheckCase{"long_line_counts_as_one_line",
              dos("; " + times('-', 298) + "\n" + one_item() + "ITEM_1_COMM = again\n"),
              "KORVAL.INI:1: the line is 300 bytes long: it is read 255 at a time, the rest "
              "as a line of its own\n"
              "KORVAL.INI:7: ITEM_1_COMM is given again: line 6 counts\n", 1},
    CheckCase{"rest_of_a_long_line_read_as_a_key",
              one_item("; " + times('-', 253) + "ITEM_1_DESC = from the rest\n"),
              "KORVAL.INI:6: the line is 282 bytes long: it is read 255 at a time, the rest "
              "as a line of its own\n"
              "KORVAL.INI:6: ITEM_1_DESC is given again: line 4 counts\n", 1},
    CheckCase{"key_and_value_parts_over_127",
              one_item(times('k', 128) + " = 1\nNOTE = " + times('v', 130) + "\n"),
              "KORVAL.INI:6: the key is 128 bytes long: only its first 127 are read\n"
              "KORVAL.INI:7: the value is 130 bytes long: only its first 127 are read\n", 1},
    CheckCase{"item_after_an_unconfigured_one",
              dos("[KORVAL]\nBBS_NAME = b\nNUMBER_ITEMS = 2\nITEM_1_DESC = One\nITEM_1_COMM = one\n"
                  "ITEM_2_DESC = Two\nITEM_2_COMM = two\n"
                  "ITEM_3_DESC = PROGRAM DESCRIPTION HERE\nITEM_4_DESC = Four\n"),
              "KORVAL.INI:9: item 4 is not shown: the menu stops before item 3, which is not "
              "configured\n", 1},
    CheckCase{"count_above_the_configured_items", sample.substr(0, sample.find("ITEM_3")),
              "KORVAL.INI:1: ITEM_3_DESC and ITEM_3_COMM are missing: the next start adds "
              "\"ITEM_3_DESC = PROGRAM DESCRIPTION HERE\" and \"ITEM_3_COMM = PROGRAM COMMAND "
              "HERE\", and the menu stops before item 3\n"
              "KORVAL.INI:3: NUMBER_ITEMS is \"3\": the editor would write 2, the number of items "
              "configured from item 1 on\n", 1},
    CheckCase{"count_below_the_configured_items",
              one_item("ITEM_2_DESC = Two\nITEM_2_COMM = two\n"),
              "KORVAL.INI:3: NUMBER_ITEMS is \"1\": the editor would write 2, the number of items "
              "configured from item 1 on\n", 1},
    CheckCase{"count_with_leading_zero",
              one_item().replace(one_item().find("= 1"), 3, "= 01"),
              "KORVAL.INI:3: NUMBER_ITEMS is \"01\": the editor would write 1, the number of items "
              "configured from item 1 on\n", 1},
    CheckCase{"count_above_12",
              one_item().replace(one_item().find("= 1"), 3, "= 15"),
              items_added(2, 9) +
                  "KORVAL.INI:3: NUMBER_ITEMS is \"15\", more than 12: the next start writes 9; the "
                  "editor would write 1, the number of items configured from item 1 on\n", 1},
    CheckCase{"count_not_a_number", one_item().replace(one_item().find("= 1"), 3, "= abc"),
              "KORVAL.INI:3: NUMBER_ITEMS is \"abc\": " + no_item + "; the editor would write 1, "
              "the number of items configured from item 1 on\n", 1},
    CheckCase{"count_negative", one_item().replace(one_item().find("= 1"), 3, "= -1"),
              "KORVAL.INI:3: NUMBER_ITEMS is \"-1\": " + no_item + "; the editor would write 1, "
              "the number of items configured from item 1 on\n", 1},
    CheckCase{"count_missing",
              one_item("ITEM_2_DESC = Two\nITEM_2_COMM = two\n")
                  .replace(one_item().find("NUMBER_ITEMS = 1\n"), 17, ""),
              "KORVAL.INI:1: NUMBER_ITEMS is missing: the next start adds \"NUMBER_ITEMS = 1\", and "
              "the menu lists 1 item; the editor would write 2, the number of items configured from "
              "item 1 on\n", 1},
    CheckCase{"utf8_byte_order_mark", "\xEF\xBB\xBF" + one_item(),
              "KORVAL.INI: 1 item, nothing to say\n", 0},
    // 27 characters of 33 bytes fill the bar: UTF-8 text is cut by characters.
    CheckCase{"utf8_description_of_27_characters",
              one_item().replace(one_item().find("Start The BBS"), 13,
                                 "Caf\xC3\xA9 au lait \xE2\x80\x93 le menu du j"),
              "KORVAL.INI: 1 item, nothing to say\n", 0},
    CheckCase{"utf8_description_cut_by_characters",
              one_item().replace(one_item().find("Start The BBS"), 13,
                                 "Caf\xC3\xA9 au lait \xE2\x80\x93 le menu du jour"),
              "KORVAL.INI:4: ITEM_1_DESC does not show whole: its bar shows "
              "\"Caf\xC3\xA9 au lait \xE2\x80\x93 le menu du j\"\n", 1},
    CheckCase{"almost_utf8",
              "[KORVAL]\nBBS_NAME = Caf\xC3\xA9 Cr\xC3\xA8me\nNUMBER_ITEMS = 1\n"
              "ITEM_1_DESC = Start Th\xE9 BBS\nITEM_1_COMM = bbs.sh\n",
              "KORVAL.INI:4: the file is almost UTF-8, but this line holds a byte that is no "
              "UTF-8 character (0xE9): the whole file shows as code page 437\n", 1},
    CheckCase{"cafe_and_one_stray_byte",
              one_item().replace(one_item().find("The Board"), 9, "Caf\xC3\xA9 \x81"),
              "KORVAL.INI:2: the file is almost UTF-8, but this line holds a byte that is no "
              "UTF-8 character (0x81): the whole file shows as code page 437\n", 1},
    // Code page 437 box drawing may hold a valid UTF-8 pair by chance (the
    // 0xCD 0xBB of "\xCD\xBB"), among many more bytes that are none.
    CheckCase{"code_page_437_box_drawing", "; \xC9\xCD\xCD\xCD\xBB\n" + one_item(),
              "KORVAL.INI: 1 item, nothing to say\n", 0},
    CheckCase{"stray_bytes_after_a_byte_order_mark",
              "\xEF\xBB\xBF" + one_item("; \x81\xFF\n; fine\n; \xC3\n"),
              "KORVAL.INI:6: this line holds a byte that is no UTF-8 character (0x81): it shows "
              "as U+FFFD, the replacement character\n"
              "KORVAL.INI:8: this line holds a byte that is no UTF-8 character (0xC3): it shows "
              "as U+FFFD, the replacement character\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The start-up refuses such a file before anything is drawn; so does the check.
TEST(CheckRefusal, FileTheStartUpRefusesEndsWithItsLineAndTwo) {
    // 60000 bytes is the smallest size refused, as the last expectation shows with one byte less.
    // A text of line ends alone keeps out the other reasons for a refusal, NUL bytes and UTF-16.
    CheckReport report = check_ini_bytes(std::string(60000, '\n'));
    // A refused file gets no findings, not even the one about the missing section that this text
    // would otherwise earn.
    EXPECT_EQ(report.out, "");
    // The start-up tests expect this same line on stderr for a file that is too large, so a change
    // of wording has to reach both places.
    EXPECT_EQ(report.err, "korval: KORVAL.INI: is too large (File too large)\n");
    // 2 tells a refused file from one with findings, which gives 1, and it is also the code a run
    // ends with for such a file.
    EXPECT_EQ(report.exit_code, 2);
    // One byte under the limit the text is read and judged, and the code falls to 1. A limit moved
    // by one byte in either direction would fail one of the two sizes.
    EXPECT_EQ(check_ini_bytes(std::string(59999, '\n')).exit_code, 1);  // no section
}

// Both texts hold zero bytes, but the first also begins with FF FE, and that decides which reason
// is given.
TEST(CheckRefusal, TextKorvalDoesNotReadEndsWithTheStartUpsLineAndTwo) {
    // The length is given because the text holds zero bytes: without it the constructor would stop
    // at the first one and keep 3 bytes, FF, FE and "[". The 8 bytes are the byte order mark and
    // then "[", "K" and "]", each followed by a zero byte, as little-endian UTF-16 has them.
    const std::string utf16("\xFF\xFE[\0K\0]\0", 8);
    // The zero byte is added as a string of one character, because a literal with \0 in its middle
    // would end there on its way into a std::string. The value is then "a", the zero byte and "b".
    const std::string nul = "[KORVAL]\nBBS_NAME = a" + std::string(1, '\0') + "b\n";
    // UTF-16 has to be recognised before zero bytes are looked for; the other way round, this text
    // would be reported as holding a NUL byte.
    EXPECT_EQ(check_ini_bytes(utf16).err,
              "korval: KORVAL.INI: is UTF-16: save it as UTF-8 or plain text\n");
    // Without FF FE in front, a single zero byte in the middle of a value is enough for a refusal.
    EXPECT_EQ(check_ini_bytes(nul).err,
              "korval: KORVAL.INI: holds a NUL byte: save it as UTF-8 or plain text\n");
    // The braces copy both strings into a list that lives as long as the loop; the copies keep
    // their zero bytes, since a std::string carries its length.
    for (const std::string& bytes : {utf16, nul}) {
        EXPECT_EQ(check_ini_bytes(bytes).exit_code, 2);
        // The second text lacks NUMBER_ITEMS and both keys of item 1, yet none of that is
        // reported: the refusal comes before the findings.
        EXPECT_EQ(check_ini_bytes(bytes).out, "");
    }
}

}  // namespace
}  // namespace korval::testing
