// The window stack: opening, raising and closing give back exactly what was
// there; handles; calls without a window; screen clears; clipping.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "kit_fixture.h"

namespace korval::testing {
namespace {

// One letter per attribute for the attrs() pictures: 7 is the bare screen, 8 the shadow these
// tests ask for, and 28, 30 and 31 the windows' own colours.
const std::map<int, char> legend{{7, '.'}, {8, 's'}, {28, 'A'}, {30, 'B'}, {31, 'g'}};

// Covers the whole screen but fills only rows 1 to 23, so rows 0 and 24 stay blank. It takes a
// handle and a place on the stack like any other window, so the next one opened gets handle 2.
void open_shaded_background() {
    wopen(0, 0, 24, 79, box_none, 17, 31);
    wfill(1, 0, 23, 79, 178, 31);
}

TEST_F(KitTest, ClosingGivesBackWhatEachWindowCovered) {
    open_shaded_background();
    std::string background = dump();
    int a = wopen(5, 5, 15, 75, box_double, 31, 31);
    wshadow(7);
    wputs("first");
    // Taken after the shadow and the text, so that closing the second window must give back a's
    // shadow and contents too, in characters and attributes.
    std::string with_a = dump();
    EXPECT_NE(with_a, background);
    wopen(10, 60, 20, 79, box_single, 30, 28);  // over a's frame and shadow
    wshadow(8);
    wputs("second");
    EXPECT_EQ(wclose(), kit_ok);
    EXPECT_EQ(dump(), with_a);
    EXPECT_EQ(kit.active_handle(), a);
    EXPECT_EQ(wclose(), kit_ok);
    EXPECT_EQ(dump(), background);
}

TEST_F(KitTest, RaisingBringsACoveredWindowToTheTopWithItsShadow) {
    int a = wopen(0, 0, 2, 5, box_none, 7, 28);
    // 16 characters in 18 cells: a's cursor stops at row 2, column 4, where the "x" written after
    // the raise must land.
    wputs("aaaaaaaaaaaaaaaa");
    wshadow(8);
    int b = wopen(1, 3, 4, 9, box_none, 7, 30);
    // b has 7 x 4 = 28 cells and gets 27 characters, so its last cell stays blank in the pictures.
    wputs("bbbbbbbbbbbbbbbbbbbbbbbbbbb");
    EXPECT_EQ(text(0, 0, 4, 9),
              picture({"aaaaaa    ", "aaabbbbbbb", "aaabbbbbbb", "   bbbbbbb", "   bbbbbb "}));

    EXPECT_EQ(wactiv(a), kit_ok);
    EXPECT_EQ(kit.active_handle(), a);
    EXPECT_EQ(text(0, 0, 4, 9),
              picture({"aaaaaa    ", "aaaaaabbbb", "aaaa  bbbb", "   bbbbbbb", "   bbbbbb "}));
    // The shadow changes attributes and keeps characters: columns 6 and 7 of row 1 still read "bb"
    // in the text above but show 's' here. It falls two columns to the right of a and one row
    // below, over b as well as the bare screen.
    EXPECT_EQ(attrs(legend, 0, 0, 4, 9),
              picture({"AAAAAA....", "AAAAAAssBB", "AAAAAAssBB", "..ssssssBB", "...BBBBBBB"}));
    wputs("x");  // output goes to the raised window, at its own cursor
    EXPECT_EQ(text(2, 4, 2, 4), "x\n");

    // Closes a, because raising made it the active window although b was opened later. b then
    // shows whole, including the cells a had covered.
    EXPECT_EQ(wclose(), kit_ok);
    EXPECT_EQ(kit.active_handle(), b);
    EXPECT_EQ(text(0, 0, 4, 9),
              picture({"          ", "   bbbbbbb", "   bbbbbbb", "   bbbbbbb", "   bbbbbb "}));
}

TEST_F(KitTest, ActivatingAnUnknownHandleChangesNothing) {
    int a = wopen(0, 0, 2, 5, box_single, 7, 28);
    int b = wopen(1, 3, 4, 9, box_double, 7, 30);
    wclose();  // b's handle is gone now
    // Takes the same place as the closed b but gets handle 3, so the old handle 2 must not reach
    // it.
    wopen(1, 3, 4, 9, box_double, 7, 30);
    std::string before = dump();
    // Zero, which is what a failed wopen returns, then a negative handle, a closed one and one not
    // yet given out.
    for (int handle : {0, -1, b, 99}) {
        EXPECT_EQ(wactiv(handle), kit_bad_handle) << handle;
        EXPECT_EQ(dump(), before) << handle;
        EXPECT_EQ(kit.active_handle(), 3) << handle;
    }
    EXPECT_EQ(wactiv(a), kit_ok);
}

TEST_F(KitTest, HandlesCountFromOneAndAreNeverReused) {
    EXPECT_EQ(wopen(0, 0, 2, 2, box_single, 7, 7), 1);
    EXPECT_EQ(wopen(0, 0, 2, 2, box_single, 7, 7), 2);
    wclose();
    // A frame needs at least three rows and three columns to leave an interior cell. The refused
    // open uses up no handle: the next window gets 3, not 4.
    EXPECT_EQ(wopen(0, 0, 1, 1, box_single, 7, 7), 0);  // no interior: not opened
    EXPECT_EQ(wopen(0, 0, 2, 2, box_single, 7, 7), 3);
    EXPECT_EQ(kit.open_windows(), 2);
}

TEST_F(KitTest, CallsWithoutAWindowFailAndChangeNothing) {
    std::string before = dump();
    // The text and the three typed keys are there to show that a refused wgetns neither writes to
    // the buffer nor takes a key.
    char line[8] = "kept";
    keys.type("ab\r");
    std::vector<std::pair<const char*, std::function<int()>>> calls{
        {"wclose", [] { return wclose(); }},
        {"wshadow", [] { return wshadow(8); }},
        {"wcenters", [] { return wcenters(0, 7, "x"); }},
        {"wfill", [] { return wfill(0, 0, 1, 1, 'x', 7); }},
        {"wputs", [] { return wputs("x"); }},
        {"wgotoxy", [] { return wgotoxy(0, 0); }},
        {"wgetns", [&line] { return wgetns(line, 7); }},
        {"wtitle", [] { return wtitle("x", 0, 7); }},
        {"wmessage", [] { return wmessage("x", 0, 0, 7); }},
        {"wcclear", [] { return wcclear(7); }},
    };
    for (auto& [name, call] : calls) {
        EXPECT_EQ(call(), kit_no_active) << name;
        EXPECT_EQ(_winfo.errno_, kit_no_active) << name;
    }
    EXPECT_EQ(dump(), before);
    EXPECT_STREQ(line, "kept");
    EXPECT_EQ(keys.pending(), 3u);
}

TEST_F(KitTest, CallsWithoutAKitFail) {
    KitScope none_installed{kit};
    // The fixture's kit still exists, but the free functions no longer have one to act on.
    install_kit(nullptr);
    char line[4] = "";
    EXPECT_EQ(wopen(0, 0, 2, 2, box_single, 7, 7), 0);
    // wopen can only return 0 for a failure, so the reason has to be read from _winfo.errno_; the
    // calls below return it themselves.
    EXPECT_EQ(_winfo.errno_, kit_no_kit);
    EXPECT_EQ(wputs("x"), kit_no_kit);
    EXPECT_EQ(wactiv(1), kit_no_kit);
    EXPECT_EQ(wgetns(line, 3), kit_no_kit);
    EXPECT_EQ(waitkeyt(18), -1);
    clrscr();
    sleep(1);
    hidecur();
    // Neither waitkeyt nor sleep may wait without a kit: the fake clock has not moved.
    EXPECT_EQ(clock.now_ns(), 0);
}

TEST_F(KitTest, ScreenClearHidesOpenWindowsButKeepsThemOnTheStack) {
    open_shaded_background();
    int box = wopen(2, 10, 4, 69, box_double, 27, 31);
    wputs("prompt");
    clrscr();
    std::string blank;
    for (int row = 0; row < screen_rows; ++row) blank += std::string(screen_cols, ' ') + "\n";
    EXPECT_EQ(kit.screen().text(), blank);
    // Each cell must have attribute 7; a leftover background cell would show as 'g' and be found.
    EXPECT_EQ(attrs(legend, 0, 0, 24, 79).find_first_not_of(".\n"), std::string::npos);
    EXPECT_EQ(kit.open_windows(), 2);
    EXPECT_EQ(kit.active_handle(), box);
    // The box is still active, yet the cursor sits at the top of the screen and not after
    // "prompt".
    EXPECT_EQ(kit.cursor().row, 0);
    EXPECT_EQ(kit.cursor().col, 0);

    // A window opened after the clear shows, on the cleared screen.
    wopen(5, 5, 7, 8, box_single, 30, 30);
    EXPECT_EQ(text(4, 4, 8, 9), picture({"      ", " ┌──┐ ", " │  │ ", " └──┘ ", "      "}));

    // Raising a hidden window shows it again, as it was.
    wactiv(box);
    EXPECT_EQ(text(2, 10, 3, 17), picture({"╔═══════", "║prompt "}));
    // Row 1 is where the background's fill begins, so it would show shading if raising the box had
    // brought the background back. Row 0 is blank either way and would prove nothing.
    EXPECT_EQ(text(1, 0, 1, 3), "    \n");  // the background stays hidden
}

TEST_F(KitTest, CursorIsTheActiveWindowsCursorOnTheScreen) {
    wopen(3, 4, 6, 20, box_single, 7, 7);
    wgotoxy(1, 5);
    // Window position, plus one for the frame, plus the position inside: row 3 + 1 + 1 = 5, column
    // 4 + 1 + 5 = 10.
    EXPECT_EQ(kit.cursor().row, 5);
    EXPECT_EQ(kit.cursor().col, 10);
    EXPECT_TRUE(kit.cursor().visible);
    hidecur();
    EXPECT_FALSE(kit.cursor().visible);
    showcur();
    EXPECT_TRUE(kit.cursor().visible);
    wclose();
    EXPECT_EQ(kit.cursor().row, 0);
    EXPECT_EQ(kit.cursor().col, 0);
}

TEST_F(KitTest, PresentHandsTheComposedScreenAndCursorToTheDisplay) {
    wopen(1, 1, 3, 8, box_double, 30, 28);
    wputs("hey");
    hidecur();
    kit.present();
    ASSERT_EQ(display.presents, 1);
    // last_grid is built only from the changes handed over, so it matches just when no changed
    // cell was left out.
    EXPECT_EQ(display.last_grid.text(), kit.screen().text());
    EXPECT_EQ(display.last_grid.attrs(legend), kit.screen().attrs(legend));
    EXPECT_EQ(display.last_cursor.row, 2);
    EXPECT_EQ(display.last_cursor.col, 5);
    EXPECT_FALSE(display.last_cursor.visible);
}

// The kit keeps what the display shows: the first frame hands every cell,
// later ones only the cells that changed, and a redraw every cell of the
// screen as it stands, on a display told to start afresh.
TEST_F(KitTest, PresentHandsOnlyTheCellsThatChanged) {
    // Before the first present there is no shown screen to redraw, so the call returns false and
    // leaves the display alone.
    EXPECT_FALSE(kit.redraw());
    EXPECT_EQ(display.afresh, 0);
    wopen(1, 1, 3, 8, box_double, 30, 28);
    kit.present();
    wputs("hey");
    kit.present();
    kit.present();
    wputs("!");
    ASSERT_TRUE(kit.redraw());
    EXPECT_EQ(display.afresh, 1);
    // The first frame, the three cells of "hey", nothing for the repeated present, then the whole
    // screen for the redraw, which includes the "!" not yet presented.
    EXPECT_EQ(display.changes, (std::vector<std::size_t>{screen_rows * screen_cols, 3, 0,
                                                         screen_rows * screen_cols}));
    EXPECT_EQ(display.last_grid.text(2, 2, 2, 6), "hey! \n");
    EXPECT_EQ(display.last_cursor.col, 6);
    kit.present();
    EXPECT_EQ(display.changes.back(), 0u);
    wclose();
    kit.present();
    // The blank cells inside the window count too, since their attribute 28 goes back to the bare
    // screen's.
    EXPECT_EQ(display.changes.back(), 3u * 8u);
    EXPECT_EQ(display.last_grid.text(), Grid().text());
}

// A frame says whether the screen is blank, as a screen clear leaves it:
// the renderers leave a cleared terminal with the cursor at its top.
TEST_F(KitTest, FrameSaysWhenTheScreenIsBlank) {
    struct BlankSeen : Display {
        std::vector<bool> blank;
        void present(const Frame& frame) override { blank.push_back(frame.blank); }
    } seen;
    Kit kit_of_its_own(keys, clock, &seen);
    // Declared after the kit it installs, so it is destroyed before that kit is.
    KitScope use(kit_of_its_own);
    kit_of_its_own.present();
    wopen(1, 1, 3, 8, box_double, 30, 28);
    kit_of_its_own.present();
    clrscr();
    kit_of_its_own.present();
    // A new kit starts blank. The last frame is blank although the window is still open, so the
    // flag follows what shows, not the stack.
    EXPECT_EQ(seen.blank, (std::vector<bool>{true, false, true}));
}

TEST_F(KitTest, HeadlessKitPresentsNothing) {
    Kit headless(keys, clock);
    KitScope use(headless);
    wopen(1, 1, 3, 8, box_double, 30, 28);
    headless.present();
    // The wait still runs out at its deadline with no display to show the screen on.
    EXPECT_EQ(waitkeyt(1), -1);
    EXPECT_EQ(display.presents, 0);
    EXPECT_EQ(headless.open_windows(), 1);
    EXPECT_EQ(kit.open_windows(), 0);
}

// Windows reaching past any edge of the screen, or of no size, never write
// outside the grid; what lies on the screen shows, the rest is dropped.
struct ClipCase {
    const char* name;
    int srow, scol, erow, ecol, btype;
    // Whether wopen should give a handle. Lying wholly off the screen is no reason to refuse;
    // having no interior, an unknown box type or the extreme int coordinates is.
    bool opens;
    int top, left, bottom, right;  // region compared
    std::string chars;
};

class ClipTest : public KitTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipTest, ShowsWhatLiesOnTheScreenAndDropsTheRest) {
    const ClipCase& c = GetParam();
    int handle = wopen(c.srow, c.scol, c.erow, c.ecol, c.btype, 30, 28);
    EXPECT_EQ(handle != 0, c.opens);
    if (handle) {
        wshadow(8);
        wtitle("title", title_centre, 31);
        // Starts three columns left of the window. In top_left_off that is column -1 - 3 = -4, so
        // "mess" falls off the screen and "age" lands in columns 0 to 2 of the bottom border.
        wmessage("message", 1, -3, 31);
        // Reaches past the interior of even the oversize window, whose cells on the screen lie
        // some 30000 rows and columns in. They show only 'f', as the text written next stays near
        // that window's top, far off the screen.
        wfill(-5, -5, 100000, 100000, 'f', 31);
        wputs("abcdefghij\nxyz");
        wcenters(0, 31, "c");
    }
    // Compared for refused windows too: a failed open must leave the screen blank.
    EXPECT_EQ(text(c.top, c.left, c.bottom, c.right), c.chars);
    if (handle) {
        EXPECT_EQ(wclose(), kit_ok);
    }
    EXPECT_EQ(kit.open_windows(), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Edges, ClipTest,
    ::testing::Values(
        ClipCase{"top_left_off", -1, -1, 2, 3, box_single, true, 0, 0, 3, 4,
                 picture({"xcz│ ", "   │ ", "age┘ ", "     "})},
        ClipCase{"bottom_right_off", 23, 77, 26, 82, box_double, true, 22, 76, 24, 79,
                 picture({"    ", " ╔ti", " ║  "})},
        ClipCase{"wholly_off", 30, 0, 35, 10, box_single, true, 24, 0, 24, 3,
                 picture({"    "})},
        ClipCase{"oversize", -30000, -30000, 30000, 30000, box_double, true, 0, 0, 0, 3,
                 picture({"ffff"})},
        ClipCase{"one_cell", 24, 79, 24, 79, box_none, true, 24, 78, 24, 79, picture({" c"})},
        ClipCase{"upside_down", 5, 5, 4, 5, box_none, false, 4, 4, 5, 5,
                 picture({"  ", "  "})},
        ClipCase{"two_rows_framed", 5, 5, 6, 9, box_single, false, 5, 5, 6, 6,
                 picture({"  ", "  "})},
        ClipCase{"two_cols_framed", 5, 5, 9, 6, box_double, false, 5, 5, 6, 6,
                 picture({"  ", "  "})},
        ClipCase{"int_limits", INT_MIN, INT_MIN, INT_MAX, INT_MAX, box_none, false, 0, 0, 0, 1,
                 picture({"  "})},
        ClipCase{"unknown_box_type", 1, 1, 4, 4, 3, false, 1, 1, 1, 2, picture({"  "})}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace korval::testing
