// The grid's dumps.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "screen/kit.h"

namespace korval {
namespace {

TEST(GridTest, FreshGridIsTwentyFiveBlankLinesInAttributeSeven) {
    Grid grid;
    std::string blank_line = std::string(screen_cols, ' ') + "\n";
    std::string blank;
    for (int row = 0; row < screen_rows; ++row) blank += blank_line;
    EXPECT_EQ(grid.text(), blank);

    std::string dots;
    for (int row = 0; row < screen_rows; ++row) dots += std::string(screen_cols, '.') + "\n";
    // The legend maps 7 alone, so a cell with another attribute would break the row of dots.
    EXPECT_EQ(grid.attrs({{7, '.'}}), dots);
}

TEST(GridTest, TextShowsTheCellsCharactersAsUtf8) {
    Grid grid;
    const char32_t chars[] = {0,         U'\u263A', 'A',       U'\u2302', U'\u2591',     U'\u2593',
                              U'\u2554', U'\u00E9', U'\u65E5', wide_tail, U'\U0001F600', wide_tail,
                              'z'};
    // The 13 entries fill columns 0 to 12 of row 3. The dump below also takes column 13, an
    // untouched cell, hence the blank after the z.
    for (std::size_t i = 0; i < std::size(chars); ++i) grid.cells[3][i].ch = chars[i];
    // Character 0 shows as a blank; a wide character's tail adds nothing.
    EXPECT_EQ(grid.text(3, 0, 3, 13), " ☺A⌂░▓╔é日😀z \n");
}

TEST(GridTest, AttributeDumpUsesTheLegendAndMarksTheRest) {
    Grid grid;
    grid.cells[0][0].attr = 31;
    grid.cells[0][1].attr = 206;
    grid.cells[1][2].attr = 8;
    // Attribute 206 has no legend entry and shows as '?'; the cells left alone still hold 7 and
    // show as dots.
    EXPECT_EQ(grid.attrs({{7, '.'}, {31, 'W'}, {8, 's'}}, 0, 0, 1, 3), "W?..\n..s.\n");
}

TEST(GridTest, RegionsAreCutToTheGrid) {
    Grid grid;
    grid.cells[0][0].ch = 'a';
    grid.cells[24][79].ch = 'z';
    // Both corners are inclusive: rows -5 to 1 and columns -5 to 2 shrink to rows 0-1 and columns
    // 0-2, three cells a line.
    EXPECT_EQ(grid.text(-5, -5, 1, 2), "a  \n   \n");
    EXPECT_EQ(grid.text(24, 78, 30, 90), " z\n");
    // A last row above the first gives no lines at all, not even a line end.
    EXPECT_EQ(grid.text(5, 5, 4, 5), "");
    EXPECT_EQ(grid.attrs({}, 24, 79, 100, 100), "?\n");
}

}  // namespace
}  // namespace korval
