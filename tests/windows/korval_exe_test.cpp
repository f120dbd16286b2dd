// korval.exe, the Windows build, in a real terminal (tmux) under wine64:
// the menu with the Linux build's golden cells and colours, centred in a
// larger console and clipped in a smaller one, the countdown, a digit that
// picks, KV.BAT byte for byte; the console's Ctrl-C event; an unusable
// KORVAL.INI; the headless road; the editor typed at the keyboard and ESC
// acting at once; the first run; the console backend's own tests; and
// START.BAT run by cmd.exe, whose CALL KV.BAT runs the chosen command before
// the menu comes back, names a command that fails, and ends with 1 at a
// KV.BAT it cannot remove.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/menu_screen_text.h"
#include "support/scratch_folder.h"
#include "support/test_files.h"
#include "support/tmux_session.h"

namespace korval::windows_e2e {
namespace {

using std::chrono::milliseconds;
using testing::batch_bytes;
using testing::dos;
using testing::read_file;
using testing::read_fixture;
using testing::write_file;
using Folder = testing::TempFolder;

// wine's first start in a session is slower than a run of the program.
constexpr milliseconds wine_start{20000};
// A step of a run under wine, on a machine busy with other tests: the waits
// end as soon as the screen shows what they look for.
constexpr milliseconds wine_step{30000};

const std::string three_items =
    "\r\n[KORVAL]\r\nBBS_NAME = The Korval BBS\r\nNUMBER_ITEMS = 3\r\n"
    "ITEM_1_DESC = Start the BBS\r\nITEM_1_COMM = CALL BBS.BAT\r\n"
    "ITEM_2_DESC = Local logon for the sysop\r\nITEM_2_COMM = CALL LOCAL.BAT\r\n"
    "ITEM_3_DESC = Message packer\r\nITEM_3_COMM = PACK.EXE -ALL\r\n";

std::string quoted(const std::string& word) {
    return "'" + word + "'";
}

// `program` (korval.exe unless given) with `args`, under wine64.
std::string under_wine(const std::string& args, const std::string& program = KORVAL_EXE) {
    return quoted(KORVAL_WINE64) + " " + quoted(program) + (args.empty() ? "" : " " + args);
}

TmuxOptions in_folder(const Folder& folder, int width = 80, int height = 25) {
    TmuxOptions options;
    options.cwd = folder.path();
    options.width = width;
    options.height = height;
    options.env = {{"WINEPREFIX", KORVAL_WINEPREFIX}, {"WINEDEBUG", "-all"}};
    return options;
}

// The PC attribute a cell shows: the palette's red and blue are the PC's
// the other way round; the terminal's defaults are light grey on black.
int pc_attribute(const PaneCell& cell) {
    auto pc = [](int palette) {
        return (palette & 0b1010) | (palette & 1) << 2 | (palette & 4) >> 2;
    };
    int fg = cell.fg < 0 ? 7 : pc(cell.fg & 15);
    int bg = cell.bg < 0 ? 0 : pc(cell.bg & 7);
    return fg | bg << 4 | (cell.blink ? 128 : 0);
}

// Every cell shows the attribute its letter in `golden` stands for.
void expect_attributes(const PaneScreen& pane, const std::string& golden,
                       const std::map<char, int>& legend) {
    std::istringstream lines(golden);
    std::string line;
    int mismatches = 0;
    for (int row = 0; std::getline(lines, line); ++row)
        for (int col = 0; col < static_cast<int>(line.size()); ++col)
            if (pc_attribute(pane.at(row, col)) != legend.at(line[col]) && ++mismatches <= 5)
                ADD_FAILURE() << "cell " << row << "," << col << " shows "
                              << pc_attribute(pane.at(row, col)) << " for '" << line[col] << "'";
    EXPECT_EQ(mismatches, 0);
}

std::string menu_golden(const std::string& count) {
    return testing::with_countdown(read_fixture(KORVAL_MENU_FIXTURES, "boot_3_items.txt"), count);
}

bool blank(const std::string& text) {
    return text.find_first_not_of(" \n") == std::string::npos;
}

class KorvalExe : public ::testing::Test {
   protected:
    TmuxSession& start(const std::string& command, int width = 80, int height = 25) {
        session = std::make_unique<TmuxSession>(command, in_folder(folder, width, height));
        EXPECT_TRUE(session->ok()) << session->error();
        return *session;
    }

    // Both countdown boxes show `count`.
    bool boxes_show(const std::string& count) const {
        PaneScreen pane = session->capture();
        return pane.text(3, 3, 3, 4) == count + "\n" && pane.text(3, 75, 3, 76) == count + "\n";
    }

    Folder folder;
    std::unique_ptr<TmuxSession> session;
};

TEST_F(KorvalExe, MenuHasTheGoldenCellsCountsDownAndADigitPicks) {
    write_file(folder.file("KORVAL.INI"), three_items);
    TmuxSession& tmux = start(under_wine(""));
    ASSERT_TRUE(tmux.wait_until([&] { return boxes_show("10"); }, wine_start))
        << tmux.capture_text();
    // wine's console passes a screen on to the pane in pieces: the whole of
    // it is there a moment after the boxes.
    const std::string golden = menu_golden("10");
    tmux.wait_until([&] { return tmux.capture().text() == golden; }, milliseconds(2000));
    PaneScreen first = tmux.capture();
    EXPECT_EQ(first.text(), golden);
    expect_attributes(first, read_fixture(KORVAL_MENU_FIXTURES, "boot_3_items.attr"),
                      {{'s', 8}, {'c', 27}, {'r', 28}, {'y', 30}, {'w', 31}});
    EXPECT_FALSE(tmux.cursor_visible());

    for (const char* count : {"09", "08"})
        ASSERT_TRUE(tmux.wait_until([&] { return boxes_show(count); }, milliseconds(3000)))
            << "waiting for " << count << "\n"
            << tmux.capture_text();
    tmux.send_keys({"2"});
    EXPECT_EQ(tmux.wait_for_exit(milliseconds(5000)), 0);
    EXPECT_EQ(read_file(folder.file("KV.BAT")), batch_bytes("CALL LOCAL.BAT"));
    EXPECT_EQ(read_file(folder.file("KORVAL.INI")), three_items);
    EXPECT_TRUE(blank(tmux.capture_text())) << tmux.capture_text();
    EXPECT_TRUE(tmux.cursor_visible());
}

TEST_F(KorvalExe, MenuIsCentredInALargerConsoleAndClippedInASmallerOne) {
    write_file(folder.file("KORVAL.INI"), three_items);
    TmuxSession& larger = start(under_wine(""), 100, 31);
    ASSERT_TRUE(larger.wait_until(
        [&] { return larger.capture().text(3, 10, 27, 89) == menu_golden("10"); }, wine_start))
        << larger.capture_text();
    PaneScreen centred = larger.capture();
    EXPECT_TRUE(blank(centred.text(0, 0, 2, 99) + centred.text(28, 0, 30, 99) +
                      centred.text(3, 0, 27, 9) + centred.text(3, 90, 27, 99)))
        << centred.text();
    larger.send_keys({"1"});
    EXPECT_EQ(larger.wait_for_exit(milliseconds(5000)), 0);

    TmuxSession& smaller = start(under_wine(""), 70, 20);
    PaneScreen golden = parse_pane_capture(menu_golden("10"), 80, 25);
    ASSERT_TRUE(smaller.wait_until(
        [&] { return smaller.capture().text() == golden.text(0, 0, 19, 69); }, wine_start))
        << smaller.capture_text();
    smaller.send_keys({"3"});
    EXPECT_EQ(smaller.wait_for_exit(milliseconds(5000)), 0);
    EXPECT_EQ(read_file(folder.file("KV.BAT")), batch_bytes("PACK.EXE -ALL"));
}

// wine hands SIGINT to the program as the console's Ctrl-C event (Ctrl-Break
// on a real console comes the same way): the run ends with 130, as on
// SIGINT in the Linux build, the console given back, no KV.BAT written.
TEST_F(KorvalExe, CtrlCEventEndsTheRunAndGivesTheConsoleBack) {
    write_file(folder.file("KORVAL.INI"), three_items);
    TmuxSession& tmux = start(under_wine(""));
    ASSERT_TRUE(tmux.wait_until([&] { return boxes_show("10"); }, wine_start))
        << tmux.capture_text();
    pid_t korval = tmux.find_process("korval.exe");
    ASSERT_NE(korval, 0);
    ASSERT_EQ(kill(korval, SIGINT), 0);
    EXPECT_EQ(tmux.wait_for_exit(milliseconds(5000)), 130);
    EXPECT_TRUE(tmux.cursor_visible());
    EXPECT_FALSE(testing::file_exists(folder.file("KV.BAT")));
    EXPECT_NE(tmux.capture_text().find("Make A Selection"), std::string::npos);
}

// A KORVAL.INI that cannot be used ends the run with 2 and one line, said
// once the console is given back.
TEST_F(KorvalExe, UnusableIniEndsWithTwoAndOneLine) {
    std::filesystem::create_directory(folder.file("KORVAL.INI"));
    TmuxSession& tmux = start(under_wine(""));
    EXPECT_EQ(tmux.wait_for_exit(wine_start), 2);
    EXPECT_NE(
        tmux.capture_text().find("korval: KORVAL.INI: is not a regular file (Is a directory)"),
        std::string::npos)
        << tmux.capture_text();
    EXPECT_TRUE(tmux.cursor_visible());
    EXPECT_FALSE(testing::file_exists(folder.file("KV.BAT")));
}

// The line after a failed hand-off stands on a cleared row of its own, the
// menu's last row above it.
TEST_F(KorvalExe, BatchFileThatCannotBeWrittenSaysSoOnARowOfItsOwn) {
    write_file(folder.file("KORVAL.INI"), three_items);
    std::filesystem::create_directory(folder.file("KV.BAT"));
    TmuxSession& tmux = start(under_wine(""));
    ASSERT_TRUE(tmux.wait_for_text("Make A Selection", wine_start)) << tmux.capture_text();
    tmux.send_keys({"2"});
    EXPECT_EQ(tmux.wait_for_exit(wine_step), 1);
    std::istringstream rows(tmux.capture_text());
    std::vector<std::string> shown;
    for (std::string row; std::getline(rows, row);) shown.push_back(row);
    const std::string said = "korval: KV.BAT: cannot be written";
    std::size_t at = 0;
    while (at < shown.size() && shown[at].find(said) == std::string::npos) ++at;
    ASSERT_LT(at, shown.size()) << tmux.capture_text();
    std::string line = shown[at].substr(0, shown[at].find_last_not_of(' ') + 1);
    EXPECT_EQ(line.rfind(said, 0), 0u) << tmux.capture_text();
    // The line ends with its reason in brackets, or with its last word.
    EXPECT_TRUE(line.back() == ')' || line == said) << "nothing of the footer beside the line:\n"
                                                    << tmux.capture_text();
    ASSERT_GT(at, 0u);
    EXPECT_NE(shown[at - 1].find("Version 1.0"), std::string::npos) << tmux.capture_text();
}

// A keypad digit with Num Lock picks its item at once.  (tmux sends a
// line feed for the keypad's Enter to a program that leaves the keypad
// numeric, and wine's console gives it as Ctrl+Enter, code 10, as a
// console does Ctrl+Enter; a console's own keypad Enter is Enter, as the
// console key table shows.)
TEST_F(KorvalExe, KeypadDigitPicksItsItemAtOnce) {
    write_file(folder.file("KORVAL.INI"), three_items);
    TmuxSession& tmux = start(under_wine(""));
    ASSERT_TRUE(tmux.wait_until([&] { return boxes_show("10"); }, wine_start))
        << tmux.capture_text();
    tmux.send_keys({"KP3"});
    EXPECT_EQ(tmux.wait_for_exit(milliseconds(5000)), 0);
    EXPECT_EQ(read_file(folder.file("KV.BAT")), batch_bytes("PACK.EXE -ALL"));
}

// Without a console (standard input a pipe) nothing is drawn and the keys
// are the bytes read.
TEST_F(KorvalExe, HeadlessRoadReadsKeysFromAPipe) {
    write_file(folder.file("KORVAL.INI"), three_items);
    TmuxSession& tmux = start("printf 3 | " + under_wine("") + " > OUT.TXT");
    EXPECT_EQ(tmux.wait_for_exit(wine_start), 0);
    EXPECT_EQ(read_file(folder.file("KV.BAT")), batch_bytes("PACK.EXE -ALL"));
    EXPECT_EQ(read_file(folder.file("OUT.TXT")), "");
}

TEST_F(KorvalExe, EditorHasTheGoldenScreenAndEscEndsItAtOnce) {
    const std::string items = dos(read_fixture(KORVAL_CONFIG_FIXTURES, "three_items.ini"));
    write_file(folder.file("KORVAL.INI"), items);
    TmuxSession& tmux = start(under_wine("/C"));
    ASSERT_TRUE(tmux.wait_for_text("Pick An Option To Change!", wine_start)) << tmux.capture_text();
    PaneScreen screen = tmux.capture();
    EXPECT_EQ(screen.text(), read_fixture(KORVAL_CONFIG_FIXTURES, "editor_screen.txt"));
    // The console has no blink: blinking yellow on red (B) shows steady (R).
    expect_attributes(
        screen, read_fixture(KORVAL_CONFIG_FIXTURES, "editor_screen.attr"),
        {{'g', 7}, {'d', 8}, {'c', 27}, {'r', 28}, {'y', 30}, {'w', 31}, {'R', 78}, {'B', 78}});
    EXPECT_TRUE(tmux.cursor_visible());
    EXPECT_EQ(tmux.cursor_row(), 3);
    EXPECT_EQ(tmux.cursor_col(), 53);

    auto esc_sent = std::chrono::steady_clock::now();
    tmux.send_keys({"Escape"});
    std::optional<int> status = tmux.wait_for_exit(wine_step);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - esc_sent).count();
    std::printf("ESC at the first prompt to exit under wine64: %.3f s\n", seconds);
    RecordProperty("esc_to_exit_ms", static_cast<int>(seconds * 1000));
    EXPECT_EQ(status, 0);
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(read_file(folder.file("KORVAL.INI")), items);
}

// A UTF-8 KORVAL.INI shows its characters in the console as the Linux
// build shows them, wide ones in two columns: the menu's golden screen of
// that file, but for the emoji beyond UTF-16's single units, which a
// console cell cannot hold (U+FFFD and a blank instead).
TEST_F(KorvalExe, Utf8FileShowsItsCharacters) {
    write_file(folder.file("KORVAL.INI"), dos(read_fixture(KORVAL_MENU_FIXTURES, "utf8_file.ini")));
    TmuxSession& tmux = start(under_wine(""));
    ASSERT_TRUE(tmux.wait_until([&] { return boxes_show("10"); }, wine_start))
        << tmux.capture_text();
    std::string golden =
        testing::with_countdown(read_fixture(KORVAL_MENU_FIXTURES, "utf8_file.txt"), "10");
    golden.replace(golden.find("\U0001F600"), 4, "\uFFFD ");
    tmux.wait_until([&] { return tmux.capture().text() == golden; }, milliseconds(2000));
    EXPECT_EQ(tmux.capture().text(), golden);
    tmux.send_keys({"1"});
    EXPECT_EQ(tmux.wait_for_exit(wine_step), 0);
    EXPECT_EQ(read_file(folder.file("KV.BAT")), batch_bytes("./creme.sh"));
}

// wine's console leaves the terminal in its line mode until the program
// first waits for a key; korval.exe waits once as it takes the console, so
// that a key typed as soon as a screen shows is a key, not text the
// terminal echoes onto the screen and holds until a newline.
TEST_F(KorvalExe, TerminalTakesKeysOneByOneFromTheFirstScreenOn) {
    write_file(folder.file("KORVAL.INI"),
               dos(read_fixture(KORVAL_CONFIG_FIXTURES, "three_items.ini")));
    TmuxSession& tmux = start(under_wine("/C"));
    ASSERT_TRUE(tmux.wait_until([&] { return !blank(tmux.capture_text()); }, wine_start));
    termios modes{};
    ASSERT_TRUE(tmux.pane_termios(modes));
    EXPECT_FALSE(modes.c_lflag & ECHO) << tmux.capture_text();
    EXPECT_FALSE(modes.c_lflag & ICANON) << tmux.capture_text();
    tmux.send_keys({"Escape"});
    EXPECT_EQ(tmux.wait_for_exit(wine_step), 0);
}

// Characters typed at the console go into a UTF-8 file as UTF-8, and ";"
// into neither field.
TEST_F(KorvalExe, TypedCharactersAreSavedAsUtf8) {
    std::string file = read_fixture(KORVAL_CONFIG_FIXTURES, "three_items.ini");
    file.replace(file.find("The Board"), 9, "Caf\xC3\xA9");
    write_file(folder.file("KORVAL.INI"), dos(file));
    TmuxSession& tmux = start(under_wine("/C"));
    ASSERT_TRUE(tmux.wait_for_text("Pick An Option To Change!", wine_start)) << tmux.capture_text();
    tmux.send_keys({"2", "Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = Mail Tosser", wine_step))
        << tmux.capture_text();
    tmux.send_text("Cr\u00E8me \u65E5");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = toss.sh", wine_step)) << tmux.capture_text();
    tmux.send_text("cd /srv; ./cr\u00E8me.sh");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("  Cr\u00E8me \u65E5", wine_step)) << tmux.capture_text();
    tmux.send_keys({"Escape"});
    EXPECT_EQ(tmux.wait_for_exit(wine_step), 0);
    file.replace(file.find("Mail Tosser"), 11, "Cr\xC3\xA8me \xE6\x97\xA5");
    file.replace(file.find("toss.sh"), 7, "cd /srv ./cr\xC3\xA8me.sh");
    EXPECT_EQ(read_file(folder.file("KORVAL.INI")), dos(file));
}

// Backspace puts a slip right, a cursor key types nothing, and ESC at a
// second item's description drops what was typed there.
TEST_F(KorvalExe, EditorSavesWhatIsTyped) {
    write_file(folder.file("KORVAL.INI"),
               dos(read_fixture(KORVAL_CONFIG_FIXTURES, "three_items.ini")));
    TmuxSession& tmux = start(under_wine("/C"));
    ASSERT_TRUE(tmux.wait_for_text("Pick An Option To Change!", wine_start)) << tmux.capture_text();

    tmux.send_keys({"2", "Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = Mail Tosser", wine_step))
        << tmux.capture_text();
    tmux.send_text("Mail And Filez");
    tmux.send_keys({"BSpace", "Left"});
    tmux.send_text("s");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = toss.sh", wine_step)) << tmux.capture_text();
    EXPECT_EQ(tmux.capture().text(8, 40, 8, 53), "Mail And Files\n");
    tmux.send_text("mail.sh");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("  Mail And Files", wine_step)) << tmux.capture_text();

    tmux.send_keys({"3", "Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = DOS Shell", wine_step)) << tmux.capture_text();
    tmux.send_text("Dropped");
    tmux.send_keys({"Escape"});
    EXPECT_EQ(tmux.wait_for_exit(wine_step), 0);
    EXPECT_EQ(read_file(folder.file("KORVAL.INI")),
              dos(read_fixture(KORVAL_CONFIG_FIXTURES, "edit_one_item.saved.ini")));
}

// A fresh folder: the configuring notice, the editor, ESC, the ready notice.
TEST_F(KorvalExe, FirstRunConfiguresAFreshFolder) {
    TmuxSession& tmux = start(under_wine(""));
    ASSERT_TRUE(tmux.wait_for_text("Now Configuring KORVAL!!", wine_start)) << tmux.capture_text();
    ASSERT_TRUE(tmux.wait_for_text("Pick An Option To Change!", wine_step)) << tmux.capture_text();
    tmux.send_keys({"1", "Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = PROGRAM DESCRIPTION HERE", wine_step))
        << tmux.capture_text();
    tmux.send_text("My Board");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Current Value = PROGRAM COMMAND HERE", wine_step))
        << tmux.capture_text();
    tmux.send_text("bbs.sh");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("  My Board", wine_step)) << tmux.capture_text();
    tmux.send_keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for_text("Korval is Now Ready!!", wine_step)) << tmux.capture_text();
    EXPECT_EQ(tmux.wait_for_exit(wine_step), 0);
    EXPECT_TRUE(blank(tmux.capture_text())) << tmux.capture_text();
    EXPECT_EQ(read_file(folder.file("KORVAL.INI")),
              dos(read_fixture(KORVAL_CONFIG_FIXTURES, "first_run.saved.ini")));
    EXPECT_FALSE(testing::file_exists(folder.file("KV.BAT")));
}

// The console backend's own tests need a console: they run in the pane and
// leave their results in a file.
TEST_F(KorvalExe, ConsoleBackendPassesItsTestsOnAConsole) {
    TmuxSession& tmux = start(under_wine("--gtest_output=xml:RESULTS.XML", KORVAL_CONSOLE_TESTS));
    EXPECT_EQ(tmux.wait_for_exit(wine_start), 0) << read_file(folder.file("RESULTS.XML"));
}

// cmd.exe runs START.BAT: korval shows the menu, CALL KV.BAT runs the
// chosen item's command, and the next round shows the menu again; the loop
// stops when korval cannot write KV.BAT.
TEST_F(KorvalExe, StartBatRunsTheChosenCommandAndShowsTheMenuAgain) {
    write_file(folder.file("KORVAL.INI"),
               "[KORVAL]\r\nBBS_NAME = Loop Board\r\nNUMBER_ITEMS = 2\r\n"
               "ITEM_1_DESC = One\r\nITEM_1_COMM = ECHO ONE > RAN.TXT\r\n"
               "ITEM_2_DESC = Two\r\nITEM_2_COMM = ECHO TWO > RAN.TXT\r\n");
    std::filesystem::copy_file(KORVAL_EXE, folder.file("KORVAL.EXE"));
    std::filesystem::copy_file(std::string(KORVAL_CONTRIB) + "/START.BAT",
                               folder.file("START.BAT"));
    // cmd takes "START.BAT" alone for its START command and ".BAT".
    TmuxSession& tmux = start(under_wine("/c .\\\\START.BAT", "cmd"));

    ASSERT_TRUE(tmux.wait_until([&] { return boxes_show("09"); }, wine_start))
        << tmux.capture_text();
    tmux.send_keys({"2"});
    ASSERT_TRUE(tmux.wait_until([&] { return read_file(folder.file("RAN.TXT")) == "TWO \r\n"; }))
        << tmux.capture_text();
    ASSERT_TRUE(tmux.wait_until([&] { return boxes_show("10"); })) << tmux.capture_text();
    EXPECT_EQ(tmux.capture().text(6, 10, 6, 12), "One\n");

    std::filesystem::create_directory(folder.file("KV.BAT"));
    tmux.send_keys({"1"});
    ASSERT_TRUE(tmux.wait_for_text("korval could not write KV.BAT", wine_step))
        << tmux.capture_text();
    EXPECT_TRUE(tmux.wait_for_exit(wine_step).has_value());
    EXPECT_EQ(read_file(folder.file("RAN.TXT")), "TWO \r\n");
}

// The folders START.BAT makes for its scratch copies of KORVAL.INI, in
// wine's temporary folders.
std::set<std::string> scratch_folders() {
    std::set<std::string> found;
    std::filesystem::path users = std::filesystem::path(KORVAL_WINEPREFIX) / "drive_c" / "users";
    for (const auto& user : std::filesystem::directory_iterator(users)) {
        std::filesystem::path temp = user.path() / "Temp";
        if (!std::filesystem::is_directory(temp)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(temp))
            if (entry.path().filename().string().rfind("KORVAL-", 0) == 0)
                found.insert(entry.path().string());
    }
    return found;
}

// A command that fails is named with its item, found by korval run on a copy
// of KORVAL.INI; its "&" and ">" are shown, not run again; after the wait
// (cut to a second here) the menu comes back.  wine's cmd hands on 1 for
// any failure of a CALLed batch file, so the command fails with 1.
TEST_F(KorvalExe, StartBatNamesTheItemOfAFailedCommand) {
    write_file(folder.file("KORVAL.INI"),
               "[KORVAL]\r\nBBS_NAME = Loop Board\r\nNUMBER_ITEMS = 2\r\n"
               "ITEM_1_DESC = One\r\nITEM_1_COMM = ECHO ONE > RAN.TXT\r\n"
               "ITEM_2_DESC = Two\r\nITEM_2_COMM = ECHO X>>RAN.TXT & CMD /C EXIT 1\r\n");
    std::filesystem::copy_file(KORVAL_EXE, folder.file("KORVAL.EXE"));
    std::filesystem::copy_file(std::string(KORVAL_CONTRIB) + "/START.BAT",
                               folder.file("START.BAT"));
    const std::set<std::string> scratch_before = scratch_folders();
    TmuxSession& tmux = start("KORVAL_LOOP_WAIT=1 " + under_wine("/c .\\\\START.BAT", "cmd"));

    ASSERT_TRUE(tmux.wait_until([&] { return boxes_show("09"); }, wine_start))
        << tmux.capture_text();
    tmux.send_keys({"2"});
    ASSERT_TRUE(tmux.wait_for_text(
        "START.BAT: item 2 (ECHO X>>RAN.TXT & CMD /C EXIT 1) ended with exit status 1", wine_step))
        << tmux.capture_text();
    ASSERT_TRUE(tmux.wait_until([&] { return boxes_show("10"); }, wine_step))
        << tmux.capture_text();
    EXPECT_EQ(read_file(folder.file("RAN.TXT")), "X \r\n");
    EXPECT_FALSE(tmux.exit_status().has_value());

    // Once it stops, it leaves no scratch folder behind.
    std::filesystem::create_directory(folder.file("KV.BAT"));
    ASSERT_TRUE(tmux.wait_until([&] { return boxes_show("09"); }, wine_step))
        << tmux.capture_text();
    tmux.send_keys({"1"});
    EXPECT_EQ(tmux.wait_for_exit(wine_step), 1) << tmux.capture_text();
    EXPECT_EQ(scratch_folders(), scratch_before);
}

// A KV.BAT that cannot be removed (read-only) is never run: START.BAT says
// so and ends with 1 before korval runs.
TEST_F(KorvalExe, StartBatStopsWithOneAtAKvBatItCannotRemove) {
    write_file(folder.file("KV.BAT"), batch_bytes("ECHO STALE > RAN.TXT"));
    ASSERT_EQ(chmod(folder.file("KV.BAT").c_str(), 0444), 0);
    std::filesystem::copy_file(std::string(KORVAL_CONTRIB) + "/START.BAT",
                               folder.file("START.BAT"));
    TmuxSession& tmux = start(under_wine("/c .\\\\START.BAT", "cmd"));

    EXPECT_EQ(tmux.wait_for_exit(wine_start), 1) << tmux.capture_text();
    EXPECT_TRUE(tmux.wait_for_text("START.BAT: cannot remove the KV.BAT left from before; stopping",
                                   wine_step))
        << tmux.capture_text();
    EXPECT_FALSE(testing::file_exists(folder.file("RAN.TXT")));
}

}  // namespace
}  // namespace korval::windows_e2e
