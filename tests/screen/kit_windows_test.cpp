// Windows as they land on the grid: frames, interiors, shadows and the
// calls that write text into a window or onto its frame.
#include <string>
#include <vector>

#include "kit_fixture.h"

namespace korval::testing {
namespace {

// Frame 'F', interior 'I', shadow 's', background 'B', everything else by name.
const std::map<int, char> legend{{7, '.'},  {8, 's'},  {27, 'C'}, {28, 'R'},
                                 {30, 'F'}, {31, 'B'}, {17, 'b'}, {206, 'I'}};

// The shaded background the menu screen lays under everything.
void open_shaded_background() {
    // Rows 0 and 24 stay blank in attribute 31, since the fill covers rows 1 to 23. Tests that
    // need the fill character under a shadow must stay within those rows.
    wopen(0, 0, 24, 79, box_none, 17, 31);
    wfill(1, 0, 23, 79, 178, 31);
}

struct FrameCase {
    const char* name;
    int btype;
    std::string chars, attrs;
    // Screen positions: a frame pushes the first interior cell to (2,2), while without one it is
    // the window's own corner, (1,1).
    int cursor_row, cursor_col;
};

class FrameTest : public KitTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTest, DrawsFrameAndClearsInterior) {
    const FrameCase& c = GetParam();
    // A window opened first gets handle 1. The test stops otherwise, since the checks below need
    // this window.
    ASSERT_EQ(wopen(1, 1, 3, 6, c.btype, 30, 206), 1);
    EXPECT_EQ(kit.cursor().row, c.cursor_row);
    EXPECT_EQ(kit.cursor().col, c.cursor_col);
    wputs("ab");  // lands at the interior's first cell
    // The region is one cell larger than the window on each side, so drawing outside its edges
    // would show as well.
    EXPECT_EQ(text(0, 0, 4, 7), c.chars);
    EXPECT_EQ(attrs(legend, 0, 0, 4, 7), c.attrs);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    BoxTypes, FrameTest,
    ::testing::Values(
        FrameCase{"single", box_single,
                  picture({"        ", " ┌────┐ ", " │ab  │ ", " └────┘ ", "        "}),
                  picture({"........", ".FFFFFF.", ".FIIIIF.", ".FFFFFF.", "........"}), 2, 2},
        FrameCase{"double", box_double,
                  picture({"        ", " ╔════╗ ", " ║ab  ║ ", " ╚════╝ ", "        "}),
                  picture({"........", ".FFFFFF.", ".FIIIIF.", ".FFFFFF.", "........"}), 2, 2},
        FrameCase{"none", box_none,
                  picture({"        ", " ab     ", "        ", "        ", "        "}),
                  picture({"........", ".IIIIII.", ".IIIIII.", ".IIIIII.", "........"}), 1,
                  1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct ShadowCase {
    const char* name;
    int srow, scol, erow, ecol, btype, shadow_attr;
    int top, left, bottom, right;  // region compared
    std::string chars, attrs;
};

class ShadowTest : public KitTest, public ::testing::WithParamInterface<ShadowCase> {};

TEST_P(ShadowTest, RecoloursCellsBelowAndRightKeepingTheirCharacters) {
    const ShadowCase& c = GetParam();
    // Laid down first, so the shadow falls on cells with a visible character and the picture can
    // tell recolouring from overwriting.
    open_shaded_background();
    wopen(c.srow, c.scol, c.erow, c.ecol, c.btype, 30, 28);
    // wshadow takes no handle: it shades the active window, which is the one just opened.
    wshadow(c.shadow_attr);
    EXPECT_EQ(text(c.top, c.left, c.bottom, c.right), c.chars);
    EXPECT_EQ(attrs(legend, c.top, c.left, c.bottom, c.right), c.attrs);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Shapes, ShadowTest,
    ::testing::Values(
        // Two columns right of it from its second row, and the row below
        // shifted two columns right.
        ShadowCase{"framed", 5, 5, 8, 12, box_double, 7, 4, 4, 10, 15,
                   picture({"▓▓▓▓▓▓▓▓▓▓▓▓", "▓╔══════╗▓▓▓", "▓║      ║▓▓▓", "▓║      ║▓▓▓",
                            "▓╚══════╝▓▓▓", "▓▓▓▓▓▓▓▓▓▓▓▓", "▓▓▓▓▓▓▓▓▓▓▓▓"}),
                   picture({"BBBBBBBBBBBB", "BFFFFFFFFBBB", "BFRRRRRRF..B", "BFRRRRRRF..B",
                            "BFFFFFFFF..B", "BBB........B", "BBBBBBBBBBBB"})},
        // A one-row bar: only the row below.
        ShadowCase{"one_row_bar", 6, 8, 6, 36, box_none, 8, 5, 7, 8, 39,
                   picture({"▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓",
                            "▓                             ▓▓▓",
                            "▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓",
                            "▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓"}),
                   picture({"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB",
                            "BRRRRRRRRRRRRRRRRRRRRRRRRRRRRRBBB",
                            "BBBsssssssssssssssssssssssssssssB",
                            "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"})}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(KitTest, ShadowFallsOnTheWindowsBelowNotOnItsOwnCells) {
    wopen(0, 0, 3, 9, box_none, 7, 30);
    // Thirty characters fill three of the four rows. The spare row keeps the text from scrolling,
    // so the letters stay where the picture expects them.
    wputs("0123456789abcdefghijklmnopqrst");
    wopen(0, 0, 1, 5, box_none, 7, 28);
    wshadow(8);
    EXPECT_EQ(text(0, 0, 2, 9), picture({"      6789", "      ghij", "klmnopqrst"}));
    // The shadow covers columns 6 and 7 of row 1 and columns 2 to 7 of row 2. The upper window's
    // cells keep attribute 28, and the text below stays readable through the shade.
    EXPECT_EQ(attrs(legend, 0, 0, 2, 9), picture({"RRRRRRFFFF", "RRRRRRssFF", "FFssssssFF"}));
}

struct CentreCase {
    const char* name;
    int width;
    const char* text;
    int start;  // interior column of the first character; -1: nothing written
};

class CentreTest : public KitTest, public ::testing::WithParamInterface<CentreCase> {};

TEST_P(CentreTest, StartsAtHalfWidthLessHalfLengthOrWritesNothing) {
    const CentreCase& c = GetParam();
    // Two rows without a frame, so interior columns equal screen columns. Writing to the second
    // row lets the last check show that the first was left alone.
    wopen(1, 0, 2, c.width - 1, box_none, 7, 30);
    int result = wcenters(1, 28, c.text);
    std::string expected(c.width, ' ');
    std::string expected_attrs(c.width, 'F');
    if (c.start >= 0) {
        std::string t = c.text;
        expected.replace(c.start, t.size(), t);
        expected_attrs.replace(c.start, t.size(), std::string(t.size(), 'R'));
    }
    // A nonzero result goes with text wider than the row, which is refused whole and not cut.
    EXPECT_EQ(result != 0, c.start < 0);
    EXPECT_EQ(text(2, 0, 2, c.width - 1), expected + "\n");
    EXPECT_EQ(attrs(legend, 2, 0, 2, c.width - 1), expected_attrs + "\n");
    EXPECT_EQ(text(1, 0, 1, c.width - 1), std::string(c.width, ' ') + "\n");
}

// Each half is rounded down by itself. For width 6 and "abc" that is 3 - 1 = 2, where halving the
// difference would give 1; for width 80 and 17 characters it is 40 - 8 = 32 and not 31. Empty text
// is accepted and changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Rounding, CentreTest,
    ::testing::Values(
        CentreCase{"counter_fills_box", 2, "10", 0}, CentreCase{"digit_in_tab", 3, "1", 1},
        CentreCase{"title_on_80", 80, "Configure KORVAL!", 32},
        CentreCase{"prompt_in_box", 58, "Make A Selection - Timeout Defaults to #1", 9},
        CentreCase{"odd_width_even_text", 7, "ab", 2},
        CentreCase{"even_width_odd_text", 6, "abc", 2}, CentreCase{"exactly_as_wide", 4, "abcd", 0},
        CentreCase{"one_wider", 3, "abcd", -1}, CentreCase{"empty_text", 5, "", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KitTest, WriteCallsRejectRowsOutsideTheInterior) {
    wopen(0, 0, 2, 9, box_single, 30, 30);  // one interior row
    std::string before = dump();
    EXPECT_EQ(wcenters(1, 28, "x"), kit_bad_coordinates);
    EXPECT_EQ(wcenters(-1, 28, "x"), kit_bad_coordinates);
    // The interior has columns 0 to 7, so 8 is the first one outside it.
    EXPECT_EQ(wgotoxy(0, 8), kit_bad_coordinates);
    EXPECT_EQ(wgotoxy(1, 0), kit_bad_coordinates);
    EXPECT_EQ(wcenters(0, 28, nullptr), kit_bad_argument);
    EXPECT_EQ(dump(), before);
    // Still at the first interior cell, so the refused moves left the cursor where it was.
    EXPECT_EQ(kit.cursor().col, 1);
}

TEST_F(KitTest, FillCoversTheRectangleCutToTheInterior) {
    wopen(2, 2, 6, 9, box_single, 30, 30);
    // The interior has rows 0 to 2 and columns 0 to 5. The end at (5,9) is cut to (2,5), leaving
    // rows 1 and 2 and columns 1 to 5 filled, and the call still counts as a success.
    EXPECT_EQ(wfill(1, 1, 5, 9, 'x', 28), kit_ok);
    EXPECT_EQ(text(2, 2, 6, 9),
              picture({"┌──────┐", "│      │", "│ xxxxx│", "│ xxxxx│", "└──────┘"}));
    EXPECT_EQ(attrs(legend, 2, 2, 6, 9),
              picture({"FFFFFFFF", "FFFFFFFF", "FFRRRRRF", "FFRRRRRF", "FFFFFFFF"}));

    std::string before = dump();
    // Cutting has limits: a rectangle that starts below the last row, or ends above its own start,
    // is an error and draws nothing.
    EXPECT_EQ(wfill(3, 0, 4, 5, 'y', 28), kit_bad_coordinates);
    EXPECT_EQ(wfill(2, 3, 1, 4, 'y', 28), kit_bad_coordinates);
    EXPECT_EQ(dump(), before);
}

struct PutsCase {
    const char* name;
    int rows, cols;
    const char* text;
    std::string interior;
    int cursor_row, cursor_col;  // window-relative
};

class PutsTest : public KitTest, public ::testing::WithParamInterface<PutsCase> {};

TEST_P(PutsTest, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
    const PutsCase& c = GetParam();
    // At the screen's corner and without a frame, so the window-relative cursor of the case can be
    // compared directly with the screen cursor.
    wopen(0, 0, c.rows - 1, c.cols - 1, box_none, 7, 30);
    EXPECT_EQ(wputs(c.text), kit_ok);
    EXPECT_EQ(text(0, 0, c.rows - 1, c.cols - 1), c.interior);
    EXPECT_EQ(kit.cursor().row, c.cursor_row);
    EXPECT_EQ(kit.cursor().col, c.cursor_col);
}

// In scrolls, "abcd" and "efgh" fill both rows, the filled last cell moves "efgh" up, and "ij"
// goes into the emptied row, leaving the cursor at (1,2). A newline on the bottom row scrolls in
// the same way.
INSTANTIATE_TEST_SUITE_P(
    Texts, PutsTest,
    ::testing::Values(PutsCase{"fits", 2, 4, "ab", picture({"ab  ", "    "}), 0, 2},
                      PutsCase{"wraps", 2, 4, "abcdef", picture({"abcd", "ef  "}), 1, 2},
                      PutsCase{"scrolls", 2, 4, "abcdefghij", picture({"efgh", "ij  "}), 1, 2},
                      PutsCase{"newline", 2, 4, "ab\ncd", picture({"ab  ", "cd  "}), 1, 2},
                      PutsCase{"newline_scrolls", 2, 4, "a\nb\nc", picture({"b   ", "c   "}), 1, 1},
                      // Filling a one-row window's last cell moves the cursor on
                      // at once, which scrolls the text away.
                      PutsCase{"bar_exactly_full", 1, 4, "abcd", picture({"    "}), 0, 0},
                      PutsCase{"bar_overlong", 1, 4, "abcdef", picture({"ef  "}), 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KitTest, PutsWritesInTheWindowsTextAttributeFromTheCursor) {
    wopen(0, 0, 3, 9, box_single, 30, 28);
    // Interior (1,3) is screen (2,4) once the frame is added, so "hi" takes columns 4 and 5 and
    // the cursor ends at 6.
    wgotoxy(1, 3);
    wputs("hi");
    EXPECT_EQ(text(2, 0, 2, 9), "│   hi   │\n");
    EXPECT_EQ(attrs(legend, 2, 0, 2, 9), "FRRRRRRRRF\n");
    EXPECT_EQ(kit.cursor().row, 2);
    EXPECT_EQ(kit.cursor().col, 6);
}

// Scrolling moves the interior's cells alone. If whole screen rows moved, the side lines or the
// bottom line would be lost.
TEST_F(KitTest, ScrollingKeepsTheFrame) {
    wopen(0, 0, 3, 5, box_double, 30, 28);
    wputs("abcdefghij");
    EXPECT_EQ(text(0, 0, 3, 5), picture({"╔════╗", "║efgh║", "║ij  ║", "╚════╝"}));
    EXPECT_EQ(attrs(legend, 0, 0, 3, 5), picture({"FFFFFF", "FRRRRF", "FRRRRF", "FFFFFF"}));
}

struct TitleCase {
    const char* name;
    const char* text;
    int position;
    std::string top_row;
};

class TitleTest : public KitTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleTest, WritesOnTheTopFrameLine) {
    const TitleCase& c = GetParam();
    wopen(0, 0, 2, 11, box_double, 30, 28);
    // Taken after the frame is drawn and down to its bottom line, so a title that strays from row
    // 0 is noticed.
    std::string interior_before = text(1, 0, 2, 11);
    EXPECT_EQ(wtitle(c.text, c.position, 31), kit_ok);
    EXPECT_EQ(text(0, 0, 0, 11), c.top_row + "\n");
    EXPECT_EQ(text(1, 0, 2, 11), interior_before);
}

// Ten cells lie between the corners. "abc" starts at 5 - 1 = 4, leaving four cells on its left and
// three on its right. Text that is too wide loses its end, even when aligned right, and the
// corners stay. wcenters differs here: it refuses such text.
INSTANTIATE_TEST_SUITE_P(
    Positions, TitleTest,
    ::testing::Values(
        TitleCase{"left", "ab", title_left, "╔ab════════╗"},
        TitleCase{"right", "ab", title_right, "╔════════ab╗"},
        TitleCase{"centre_even", "ab", title_centre, "╔════ab════╗"},
        TitleCase{"centre_odd", "abc", title_centre, "╔════abc═══╗"},
        TitleCase{"centre_fills_line", "abcdefghij", title_centre, "╔abcdefghij╗"},
        TitleCase{"centre_too_wide_is_cut", "abcdefghijklmno", title_centre, "╔abcdefghij╗"},
        TitleCase{"right_too_wide_is_cut", "abcdefghijklmno", title_right, "╔abcdefghij╗"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KitTest, TitleCentredOverTheDialogsWholeTopLine) {
    wopen(5, 5, 15, 75, box_double, 31, 31);
    wtitle("[ Configure Option # 1 ]", title_centre, 30);
    // The line between the corners is 69 cells from column 6, and the title has 24 characters: 34
    // - 12 = 22 puts it at column 28. The region takes one cell more on each side to show the
    // frame line resuming there.
    EXPECT_EQ(text(5, 27, 5, 52), "═[ Configure Option # 1 ]═\n");
    EXPECT_EQ(attrs(legend, 5, 27, 5, 52), "BFFFFFFFFFFFFFFFFFFFFFFFFB\n");
    // A position that is none of the three known ones is refused.
    EXPECT_EQ(wtitle("x", 3, 30), kit_bad_argument);
}

struct MessageCase {
    const char* name;
    const char* text;
    // A border of 0 selects the top line and 1 the bottom one. The offset counts from the window's
    // left edge with the corner as 0, so 3 leaves the corner and two line cells before the text.
    int border, leftofs;
    std::string top_row, bottom_row;
};

class MessageTest : public KitTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MessageTest, WritesOnAFrameLineFromTheOffsetCutToTheWindow) {
    const MessageCase& c = GetParam();
    // The window spans columns 1 to 12 and the rows are read from 0 to 13, so text running past
    // either side would show in the outer blanks.
    wopen(1, 1, 3, 12, box_single, 30, 28);
    wmessage(c.text, c.border, c.leftofs, 31);
    EXPECT_EQ(text(1, 0, 1, 13), c.top_row + "\n");
    EXPECT_EQ(text(3, 0, 3, 13), c.bottom_row + "\n");
}

// Messages may overwrite corners, unlike titles. At offset 8 four of the twelve columns remain, so
// "abcd" is written and the right corner goes. At -2 the first two letters fall outside and "cdef"
// starts on the left corner.
INSTANTIATE_TEST_SUITE_P(
    Lines, MessageTest,
    ::testing::Values(
        MessageCase{"bottom", "hit", 1, 3, " ┌──────────┐ ", " └──hit─────┘ "},
        MessageCase{"top", "hit", 0, 3, " ┌──hit─────┐ ", " └──────────┘ "},
        MessageCase{"past_right_edge", "abcdef", 1, 8, " ┌──────────┐ ", " └───────abcd "},
        MessageCase{"before_left_edge", "abcdef", 1, -2, " ┌──────────┐ ", " cdef───────┘ "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KitTest, MessageOnThePromptBoxsBottomLine) {
    wopen(2, 10, 4, 69, box_double, 27, 31);
    wmessage("[ Hit [ESC] to End! ]", 1, 19, 30);
    // Offset 19 from column 10 is column 29, and the 21 characters end at 49. Columns 28 and 50
    // must still show the frame line.
    EXPECT_EQ(text(4, 28, 4, 50), "═[ Hit [ESC] to End! ]═\n");
    EXPECT_EQ(attrs(legend, 4, 28, 4, 50), "CFFFFFFFFFFFFFFFFFFFFFC\n");
    EXPECT_EQ(wmessage("x", 2, 0, 30), kit_bad_argument);
}

TEST_F(KitTest, ClearEmptiesTheInteriorAndHomesTheCursor) {
    wopen(0, 0, 3, 5, box_single, 30, 28);
    wputs("abcdef");
    // The attribute given here colours the emptied cells but does not become the window's text
    // attribute, which the write at the end checks.
    EXPECT_EQ(wcclear(31), kit_ok);
    EXPECT_EQ(text(0, 0, 3, 5), picture({"┌────┐", "│    │", "│    │", "└────┘"}));
    EXPECT_EQ(attrs(legend, 0, 0, 3, 5), picture({"FFFFFF", "FBBBBF", "FBBBBF", "FFFFFF"}));
    EXPECT_EQ(kit.cursor().row, 1);
    EXPECT_EQ(kit.cursor().col, 1);
    wputs("x");  // still in the window's own text attribute
    // The new character has attribute 28 from wopen, and the cell beside it keeps the 31 given to
    // the clear.
    EXPECT_EQ(attrs(legend, 1, 1, 1, 2), "RB\n");
}

}  // namespace
}  // namespace korval::testing
