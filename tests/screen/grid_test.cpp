// The grid's dumps and the code page 437 table behind them.
#include <gtest/gtest.h>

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
    EXPECT_EQ(grid.attrs({{7, '.'}}), dots);
}

TEST(GridTest, TextShowsCodePage437AsUtf8) {
    Grid grid;
    const unsigned char bytes[] = {0,   1,   'A', 127, 176, 178, 201,
                                   205, 187, 218, 196, 191, 254, 255};
    for (std::size_t i = 0; i < sizeof bytes; ++i) grid.cells[3][i].ch = bytes[i];
    EXPECT_EQ(grid.text(3, 0, 3, 14), " ☺A⌂░▓╔═╗┌─┐■\u00a0 \n");
}

TEST(GridTest, AttributeDumpUsesTheLegendAndMarksTheRest) {
    Grid grid;
    grid.cells[0][0].attr = 31;
    grid.cells[0][1].attr = 206;
    grid.cells[1][2].attr = 8;
    EXPECT_EQ(grid.attrs({{7, '.'}, {31, 'W'}, {8, 's'}}, 0, 0, 1, 3), "W?..\n..s.\n");
}

TEST(GridTest, RegionsAreCutToTheGrid) {
    Grid grid;
    grid.cells[0][0].ch = 'a';
    grid.cells[24][79].ch = 'z';
    EXPECT_EQ(grid.text(-5, -5, 1, 2), "a  \n   \n");
    EXPECT_EQ(grid.text(24, 78, 30, 90), " z\n");
    EXPECT_EQ(grid.text(5, 5, 4, 5), "");
    EXPECT_EQ(grid.attrs({}, 24, 79, 100, 100), "?\n");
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
    for (int ch = 0x20; ch <= 0x7E; ++ch)
        EXPECT_EQ(static_cast<unsigned>(cp437_to_unicode(static_cast<unsigned char>(ch))),
                  static_cast<unsigned>(ch));
}

TEST(Cp437Test, TypedCharactersMapBackToTheirBytes) {
    for (int byte = 128; byte < 256; ++byte)
        EXPECT_EQ(cp437_of_unicode(cp437_to_unicode(static_cast<unsigned char>(byte))), byte)
            << byte;
    for (char32_t ascii = 0; ascii < 128; ++ascii)  // control codes too: typed, they are keys
        EXPECT_EQ(cp437_of_unicode(ascii), ascii);
    EXPECT_EQ(cp437_of_unicode(0x20AC), 0);  // the euro sign: not in the code page
}

}  // namespace
}  // namespace korval
