// The Win32 console backend on a real console (wine's, in a terminal):
// the cells and attributes it writes, only changed cells written, the grid
// placed anew on a size change (centred in a larger window, clipped in a
// smaller one), keys read from console input events, and the console's
// modes given back.  Needs a console: run in a terminal, not by ctest.  It
// prints nothing there (the screen is under test); the results go to the
// file --gtest_output names, and the exit code says whether all passed.
#include <gtest/gtest.h>

#include "screen/backend.h"
// After gtest: windows.h defines macros that clash with names in gtest.
#include <windows.h>

namespace korval {
namespace {

HANDLE output() {
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

// Makes the console's buffer and window `cols` x `rows`, as a user
// resizing the window does; the console reports it as a size change.
void size_console(SHORT cols, SHORT rows) {
    SMALL_RECT least = {0, 0, 0, 0};
    SetConsoleWindowInfo(output(), TRUE, &least);
    ASSERT_TRUE(SetConsoleScreenBufferSize(output(), COORD{cols, rows}));
    SMALL_RECT window = {0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
    ASSERT_TRUE(SetConsoleWindowInfo(output(), TRUE, &window));
}

// The console's cell at (row, col): its character and attribute.
std::pair<unsigned, unsigned> console_cell(int row, int col) {
    CHAR_INFO cell = {};
    SMALL_RECT from = {static_cast<SHORT>(col), static_cast<SHORT>(row), static_cast<SHORT>(col),
                       static_cast<SHORT>(row)};
    ReadConsoleOutputW(output(), &cell, COORD{1, 1}, COORD{0, 0}, &from);
    return {cell.Char.UnicodeChar, cell.Attributes};
}

void write_console_cell(int row, int col, wchar_t ch) {
    CHAR_INFO cell = {};
    cell.Char.UnicodeChar = ch;
    cell.Attributes = 7;
    SMALL_RECT to = {static_cast<SHORT>(col), static_cast<SHORT>(row), static_cast<SHORT>(col),
                     static_cast<SHORT>(row)};
    WriteConsoleOutputW(output(), &cell, COORD{1, 1}, COORD{0, 0}, &to);
}

void type_key(WORD virtual_key, wchar_t ch, WORD repeat = 1) {
    INPUT_RECORD event = {};
    event.EventType = KEY_EVENT;
    event.Event.KeyEvent.bKeyDown = TRUE;
    event.Event.KeyEvent.wRepeatCount = repeat;
    event.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    event.Event.KeyEvent.uChar.UnicodeChar = ch;
    DWORD written = 0;
    WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), &event, 1, &written);
}

// A frameless window of one cell, `ch` in `attr`; its handle.
int one_cell(int row, int col, int ch, int attr) {
    int handle = wopen(row, col, row, col, box_none, attr, attr);
    wfill(0, 0, 0, 0, ch, attr);
    return handle;
}

using Shown = std::pair<unsigned, unsigned>;

TEST(ConsoleBackend, DrawsPlacesReadsAndGivesBack) {
    size_console(80, 25);
    DWORD input_mode = 0;
    GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &input_mode);
    std::unique_ptr<Backend> backend = open_backend();
    ASSERT_TRUE(backend->is_terminal());
    Display& display = *backend->display();
    Keyboard& keys = backend->keyboard();
    Clock& clock = backend->clock();
    Kit kit(keys, clock, &display);
    KitScope installed(kit);
    // The kit's wait draws the screen anew on a size change.
    auto settle = [&] { EXPECT_EQ(kit.read_key(clock.now_ns() + 50000000), -1); };
    one_cell(0, 0, 0xB2, 0x1F);                // shade, white on blue
    int middle = one_cell(12, 40, 'M', 0x4E);  // yellow on red
    one_cell(24, 79, 'z', 0xCE);               // the same, blinking
    hidecur();
    kit.present();
    EXPECT_EQ(console_cell(0, 0), Shown(0x2593, 0x1F)) << "code page 437 as Unicode";
    EXPECT_EQ(console_cell(12, 40), Shown('M', 0x4E));
    EXPECT_EQ(console_cell(24, 79), Shown('z', 0x4E)) << "bit 7 left out: no blink";

    write_console_cell(5, 5, L'#');
    wactiv(middle);
    wfill(0, 0, 0, 0, 'N', 0x4E);
    kit.present();
    EXPECT_EQ(console_cell(12, 40), Shown('N', 0x4E));
    EXPECT_EQ(console_cell(5, 5).first, unsigned('#')) << "an unchanged cell was written";

    size_console(100, 31);
    settle();
    EXPECT_EQ(console_cell(3, 10), Shown(0x2593, 0x1F)) << "centred";
    EXPECT_EQ(console_cell(15, 50), Shown('N', 0x4E));
    EXPECT_EQ(console_cell(27, 89), Shown('z', 0x4E));
    EXPECT_EQ(console_cell(8, 15).first, unsigned(' ')) << "drawn anew, whole";

    size_console(70, 20);
    settle();
    EXPECT_EQ(console_cell(0, 0), Shown(0x2593, 0x1F)) << "clipped at the top left";
    EXPECT_EQ(console_cell(12, 40), Shown('N', 0x4E));

    type_key(VK_ESCAPE, 0);
    type_key('A', L'a', 3);
    type_key(VK_LEFT, 0);
    for (int expected : {27, 97, 97, 97, 0}) EXPECT_EQ(keys.read_key(no_deadline), expected);
    settle();

    release_terminal();
    DWORD mode_after = 0;
    GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode_after);
    EXPECT_EQ(mode_after, input_mode);
    CONSOLE_CURSOR_INFO cursor = {};
    GetConsoleCursorInfo(output(), &cursor);
    EXPECT_TRUE(cursor.bVisible);
}

}  // namespace
}  // namespace korval

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    return RUN_ALL_TESTS();
}
