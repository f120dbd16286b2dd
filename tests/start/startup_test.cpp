// The start-up decisions: the command line, the reads of KORVAL.INI with
// their defaults and capacities, the clamp, the truncation and the roads.
#include "start/startup.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ini/file_platform.h"
#include "ini/ini.h"
#include "menu/korval.h"
#include "menu/menu_test_support.h"

namespace korval::testing {
namespace {

// A configured KORVAL.INI: a board name, `count`, and `configured` items
// numbered from 1 (description "Item <n>", command "run<n>").
std::string configured_ini(const std::string& count, int configured) {
    std::vector<std::string> lines{"", "[KORVAL]", "BBS_NAME = The Board",
                                   "NUMBER_ITEMS = " + count};
    for (int n = 1; n <= configured; ++n) {
        lines.push_back("ITEM_" + std::to_string(n) + "_DESC = Item " + std::to_string(n));
        lines.push_back("ITEM_" + std::to_string(n) + "_COMM = run" + std::to_string(n));
    }
    return dos_lines(lines);
}

std::vector<std::string> placeholder_item(int n) {
    return {"ITEM_" + std::to_string(n) + "_DESC = PROGRAM DESCRIPTION HERE",
            "ITEM_" + std::to_string(n) + "_COMM = PROGRAM COMMAND HERE"};
}

using StartupTest = MenuTest;

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    bool opens_editor;
};

class CommandLine : public MenuTest, public ::testing::WithParamInterface<CommandLineCase> {};

// The editor road leaves KV.BAT alone; the boot road writes it.
TEST_P(CommandLine, OpensTheEditorOnlyForSlashC) {
    write_file("KORVAL.INI", configured_ini("1", 1));
    EXPECT_EQ(run(GetParam().args), 0);
    EXPECT_EQ(file_exists("KV.BAT"), !GetParam().opens_editor);
    EXPECT_EQ(config, GetParam().opens_editor ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine,
                         ::testing::Values(CommandLineCase{"upper", {"/C"}, true},
                                           CommandLineCase{"lower", {"/c"}, true},
                                           CommandLineCase{"inside_a_word", {"-x/cfg"}, true},
                                           CommandLineCase{
                                               "second_argument", {"quiet", "/C"}, true},
                                           CommandLineCase{"none", {}, false},
                                           CommandLineCase{"letter_alone", {"C"}, false},
                                           CommandLineCase{"dash", {"-c"}, false},
                                           CommandLineCase{"backslash", {"\\c"}, false},
                                           CommandLineCase{"slash_then_blank", {"/ C"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, ProgramPathIsNotSearchedForSlashC) {
    write_file("KORVAL.INI", configured_ini("1", 1));
    std::string path = "/opt/cbin/korval";
    char* argv[] = {path.data(), nullptr};
    int code = -1;
    try {
        run_korval({kit}, 1, argv);
    } catch (const RunEnded& ended) {
        code = ended.code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(file_exists("KV.BAT"));
}

enum class Road { boot, first_run };

struct RoadCase {
    const char* name;
    std::string ini;
    Road road;
    int items;            // on the boot road, when the menu takes over
    std::string command;  // written to KV.BAT (no key: slot 1)
};

class Roads : public MenuTest, public ::testing::WithParamInterface<RoadCase> {};

// Every key the boot road reads exists in these files, so the boot road
// must leave them as they are.
TEST_P(Roads, TakeTheRoadTheFileCallsFor) {
    const RoadCase& c = GetParam();
    write_file("KORVAL.INI", c.ini);
    EXPECT_EQ(run(), 0);
    if (c.road == Road::boot) {
        EXPECT_EQ(read_file("KORVAL.INI"), c.ini);
        EXPECT_EQ(startup, 0);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(read_file("KV.BAT"), batch_bytes(c.command));
    } else {
        EXPECT_EQ(startup, 1);
        EXPECT_FALSE(file_exists("KV.BAT"));
    }
}

std::string with_lines(std::string ini, const std::vector<std::string>& lines) {
    return ini + dos_lines(lines);
}

// Items 2 and 3 are configured, item 1 is not.
std::string item_1_unconfigured_ini() {
    return with_lines(configured_ini("3", 0),
                      {"ITEM_1_DESC = PROGRAM DESCRIPTION HERE",
                       "ITEM_1_COMM = PROGRAM COMMAND HERE", "ITEM_2_DESC = Item 2",
                       "ITEM_2_COMM = run2", "ITEM_3_DESC = Item 3", "ITEM_3_COMM = run3"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, Roads,
    ::testing::Values(
        RoadCase{"three_items", configured_ini("3", 3), Road::boot, 4, "run1"},
        RoadCase{"one_item_then_placeholders",
                 with_lines(configured_ini("3", 1), {"ITEM_2_DESC = PROGRAM DESCRIPTION HERE",
                                                     "ITEM_2_COMM = PROGRAM COMMAND HERE",
                                                     "ITEM_3_DESC = Item 3", "ITEM_3_COMM = run3"}),
                 Road::boot, 2, "run1"},
        RoadCase{"twelve_items", configured_ini("12", 12), Road::boot, 13, "run1"},
        RoadCase{"count_of_ten_is_kept", configured_ini("10", 10), Road::boot, 11, "run1"},
        RoadCase{"count_zero", configured_ini("0", 0), Road::boot, 1, ""},
        RoadCase{"count_not_a_number", configured_ini("many", 0), Road::boot, 1, ""},
        RoadCase{"count_negative", configured_ini("-3", 0), Road::boot, -2, ""},
        RoadCase{"count_signed_with_text", configured_ini("+2 items", 2), Road::boot, 3, "run1"},
        RoadCase{"count_keeps_low_16_bits", configured_ini("65538", 2), Road::boot, 3, "run1"},
        RoadCase{"item_1_unconfigured", item_1_unconfigured_ini(), Road::first_run, 0, ""},
        RoadCase{"placeholder_compared_whole_and_by_case",
                 with_lines(configured_ini("2", 0),
                            {"ITEM_1_DESC = program description here", "ITEM_1_COMM = low",
                             "ITEM_2_DESC = PROGRAM DESCRIPTION HERE!", "ITEM_2_COMM = bang"}),
                 Road::boot, 3, "low"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, TruncatedSlotsStayLoaded) {
    std::string ini = configured_ini("5", 2);
    ini = with_lines(ini, placeholder_item(3));
    ini = with_lines(ini, {"ITEM_4_DESC = Item 4", "ITEM_4_COMM = run4", "ITEM_5_DESC = Item 5",
                           "ITEM_5_COMM = run5"});
    write_file("KORVAL.INI", ini);
    keyboard.type("5");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(items, 3);
    EXPECT_STREQ(item[3].command, "PROGRAM COMMAND HERE");
    EXPECT_EQ(read_file("KV.BAT"), batch_bytes("run5"));
}

TEST_F(StartupTest, CountAboveTwelveBecomesNineInTheFile) {
    std::string ini = configured_ini("13", 13);
    write_file("KORVAL.INI", ini);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(items, 10);
    EXPECT_EQ(item[10].description[0], '\0');  // only nine are loaded
    std::string expected = ini;
    expected.replace(expected.find("NUMBER_ITEMS = 13"), 17, "NUMBER_ITEMS = 9");
    EXPECT_EQ(read_file("KORVAL.INI"), expected);
}

TEST_F(StartupTest, MissingItemKeysAreAddedInReadingOrder) {
    std::string ini = configured_ini("3", 1);
    write_file("KORVAL.INI", ini);
    EXPECT_EQ(run(), 0);
    std::string expected = with_lines(ini, placeholder_item(2));
    expected = with_lines(expected, placeholder_item(3));
    EXPECT_EQ(read_file("KORVAL.INI"), expected);
    EXPECT_EQ(items, 2);
}

// A stray Ctrl-Z hides the items after it from the reads; the boot adds
// their placeholders before it, and the hand-written items stay in the
// file behind it, byte for byte, for the sysop to move back.
TEST_F(StartupTest, ItemsAfterAStrayCtrlZStayInTheFile) {
    std::string ini = configured_ini("3", 3);
    std::size_t hidden = ini.find("ITEM_2_DESC");
    std::string tail = "\x1a" + ini.substr(hidden);
    write_file("KORVAL.INI", ini.substr(0, hidden) + tail);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(items, 2);
    std::string seen = with_lines(configured_ini("3", 1), placeholder_item(2));
    EXPECT_EQ(read_file("KORVAL.INI"), with_lines(seen, placeholder_item(3)) + tail);
}

// The editor's save at ESC keeps them too, behind the item it saves.
TEST_F(StartupTest, EditorSaveKeepsTheTextAfterACtrlZ) {
    std::string ini = configured_ini("1", 1);
    std::string tail = "\x1aITEM_2_DESC = Mail\r\nITEM_2_COMM = toss.sh\r\n";
    write_file("KORVAL.INI", ini + tail);
    keyboard.type("1\rThe Board's BBS\r\r\x1b");
    EXPECT_EQ(run({"/C"}), 0);
    std::string saved = read_file("KORVAL.INI");
    EXPECT_NE(saved.find("ITEM_1_DESC = The Board's BBS\r\n"), std::string::npos) << saved;
    ASSERT_GE(saved.size(), tail.size());
    EXPECT_EQ(saved.substr(saved.size() - tail.size()), tail);
}

TEST_F(StartupTest, OverlongValuesAreCutToTheirCapacities) {
    std::string name(75, 'N'), description(60, 'D'), command(70, 'C');
    std::string ini =
        dos_lines({"[KORVAL]", "BBS_NAME = " + name,
                   // 13 characters are kept: "0000000000002", not 25.
                   "NUMBER_ITEMS = 00000000000025", "ITEM_1_DESC = " + description,
                   "ITEM_1_COMM = " + command, "ITEM_2_DESC = Two", "ITEM_2_COMM = two"});
    write_file("KORVAL.INI", ini);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(std::string(bbs_name), name.substr(0, 70));
    EXPECT_EQ(items, 3);
    EXPECT_EQ(std::string(item[1].description), description.substr(0, 49));
    EXPECT_EQ(std::string(item[1].command), command.substr(0, 50));
    EXPECT_EQ(read_file("KV.BAT"), batch_bytes(command.substr(0, 50)));
    EXPECT_EQ(read_file("KORVAL.INI"), ini);
}

// The first run's start-up reads come first in a new file, in this order;
// what the editor adds after them is its own business.
TEST_F(StartupTest, EmptyFolderTakesTheFirstRunRoad) {
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(startup, 1);
    EXPECT_FALSE(file_exists("KV.BAT"));
    std::string expected =
        dos_lines({"", "[KORVAL]", "BBS_NAME = YOUR NAME HERE", "NUMBER_ITEMS = 1",
                   "ITEM_1_DESC = PROGRAM DESCRIPTION HERE", "ITEM_1_COMM = PROGRAM COMMAND HERE"});
    EXPECT_EQ(read_file("KORVAL.INI").substr(0, expected.size()), expected);
}

// KORVAL.INI is there but cannot be used: on every road the run ends with
// code 2 and one line on stderr before anything is drawn or read from the
// keyboard, and the file is left as it was.
struct UnusableCase {
    const char* name;
    void (*make)();
    const char* reason;       // the end of the stderr line, after "KORVAL.INI: "
    bool needs_root = false;  // the case gives files to other users
};

std::string large_ini() {
    std::string ini = configured_ini("3", 3);
    return ini + std::string(60000 - ini.size(), ';');
}

// What the file is: its type and link target, or its bytes.
std::string file_state() {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::file_type type = fs::symlink_status("KORVAL.INI", error).type();
    if (type == fs::file_type::not_found) return "absent";
    if (type == fs::file_type::symlink)
        return "link to " + fs::read_symlink("KORVAL.INI", error).string();
    if (type != fs::file_type::regular) return "type " + std::to_string(static_cast<int>(type));
    return read_file("KORVAL.INI");
}

// "[KORVAL]" as Notepad's "Unicode" saves it: UTF-16, little-endian.
const std::string utf16_ini("\xFF\xFE[\0K\0O\0R\0V\0A\0L\0]\0\r\0\n\0", 22);

const UnusableCase unusable_cases[] = {
    {"utf16", [] { write_file("KORVAL.INI", utf16_ini); },
     "is UTF-16: save it as UTF-8 or plain text"},
    {"nul_byte", [] { write_file("KORVAL.INI", configured_ini("3", 3) + std::string(1, '\0')); },
     "holds a NUL byte: save it as UTF-8 or plain text"},
    {"directory", [] { std::filesystem::create_directory("KORVAL.INI"); },
     "is not a regular file (Is a directory)"},
    {"too_large", [] { write_file("KORVAL.INI", large_ini()); }, "is too large (File too large)"},
#ifndef _WIN32  // fifos and symbolic links of POSIX file systems
    {"fifo", [] { mkfifo("KORVAL.INI", 0644); }, "is not a regular file (Invalid argument)"},
    {"symlink_loop", [] { symlink("KORVAL.INI", "KORVAL.INI"); },
     "is a symlink loop (Too many levels of symbolic links)"},
    // The folder's owner (uid 1000) links KORVAL.INI to a file of root's.
    {"folder_owners_link_to_roots_file",
     [] {
         write_file("ROOTS.INI", configured_ini("3", 3));
         symlink("ROOTS.INI", "KORVAL.INI");
         lchown("KORVAL.INI", 1000, 1000);
         chown(".", 1000, 1000);
     },
     "is a symlink to a file of another user (Permission denied)", true},
#endif
};

class UnusableFile : public MenuTest, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableFile, EndsEveryRoadWithCodeTwoAndOneLine) {
    const UnusableCase& c = GetParam();
#ifndef _WIN32
    if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "other users' files need root";
#endif
    c.make();
    std::string before = file_state();
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/C"}}) {
        std::string road = args.empty() ? "boot" : "/C";
        keyboard.type("1\r");
        ::testing::internal::CaptureStderr();
        int code = run(args);
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 2) << road;
        EXPECT_EQ(said.rfind("korval: KORVAL.INI: ", 0), 0u) << road << ": " << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << road << ": " << said;
        std::string reason = std::string(c.reason) + "\n";
        EXPECT_EQ(said.compare(said.size() - reason.size(), reason.size(), reason), 0)
            << road << ": " << said;
        EXPECT_EQ(kit.open_windows(), 0) << road;
        EXPECT_EQ(keyboard.pending(), 2u) << road;
        EXPECT_EQ(file_state(), before) << road;
        EXPECT_FALSE(file_exists("KV.BAT")) << road;
        EXPECT_EQ(clock.ticks(), 0) << road;
        while (keyboard.pending() > 0) keyboard.read_key(no_deadline);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableFile, ::testing::ValuesIn(unusable_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The editor road reads nothing but the board name and shows no first-run
// notice (no time passes before the editor waits for keys).
TEST_F(StartupTest, SlashCInEmptyFolderGoesStraightToTheEditor) {
    EXPECT_EQ(run({"/C"}), 0);
    EXPECT_FALSE(file_exists("KV.BAT"));
    EXPECT_EQ(clock.ticks(), 0);
    std::string expected = dos_lines({"", "[KORVAL]", "BBS_NAME = YOUR NAME HERE"});
    EXPECT_EQ(read_file("KORVAL.INI").substr(0, expected.size()), expected);
}

TEST_F(StartupTest, BootRoadEndsOnAClearScreenWithTheCursorShown) {
    write_file("KORVAL.INI", configured_ini("3", 3));
    EXPECT_EQ(run(), 0);
    Grid blank;
    EXPECT_EQ(screen().text(), blank.text());
    EXPECT_TRUE(kit.cursor().visible);
}

// The platform steps of a run, in order, as the start-up code calls them.
std::vector<std::string> platform_steps;

// A run context whose platform steps are recorded in platform_steps.
RunContext recording_context(Kit& kit) {
    platform_steps.clear();
    return {
        kit, [] { platform_steps.push_back("release"); },
        [] { platform_steps.push_back(file_exists("KV.BAT") ? "hold, KV.BAT there" : "hold"); }};
}

// The terminal is given back for the one line that says why; the kit's
// screen is left as it was.
TEST_F(StartupTest, UnwritableBatchFileSaysWhyAndLeavesTheMenuShown) {
    write_file("KORVAL.INI", configured_ini("3", 3));
    ASSERT_TRUE(std::filesystem::create_directory("KV.BAT"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_program(recording_context(kit), {}), 1);
    std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(platform_steps.empty());
    EXPECT_EQ(platform_steps.back(), "release");
    EXPECT_EQ(said, "korval: KV.BAT: cannot be written (Is a directory)\n");
    EXPECT_EQ(screen().text(3, 20, 3, 60), "Make A Selection - Timeout Defaults to #1\n");
    EXPECT_FALSE(kit.cursor().visible);
}

// Signals are held from the hand-off on, so that a run ends killed without
// KV.BAT or with its code and KV.BAT; the terminal is not given back early.
TEST_F(StartupTest, BootRoadHoldsExitSignalsBeforeTheHandOff) {
    write_file("KORVAL.INI", configured_ini("3", 3));
    keyboard.type("2");
    EXPECT_EQ(run_program(recording_context(kit), {}), 0);
    EXPECT_EQ(platform_steps, std::vector<std::string>{"hold"});
    EXPECT_TRUE(file_exists("KV.BAT"));
}

// The terminal is given back for the line about KORVAL.INI (in a real
// terminal the end-to-end tests see it land there), and nothing is held on
// a road that writes no KV.BAT.
TEST_F(StartupTest, UnusableFileGivesTheTerminalBackAndSaysWhy) {
    write_file("KORVAL.INI", configured_ini("3", 3) + std::string(60000, ';'));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_program(recording_context(kit), {}), 2);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(platform_steps, std::vector<std::string>{"release"});
    EXPECT_EQ(said, "korval: KORVAL.INI: is too large (File too large)\n");
}

// The store's loads and saves of a run, counted through the run context's
// file table: every road's documents go through the table it is handed.
struct FileCalls {
    int loads = 0, saves = 0;
};
FileCalls file_calls;

const file_platform::file_ops& counting_files() {
    static const file_platform::file_ops files = {
        [](const char* name, std::size_t limit, std::string& bytes, bool& created) {
            ++file_calls.loads;
            return file_platform::load_file(name, limit, bytes, created);
        },
        [](const char* name, const std::string& bytes) {
            ++file_calls.saves;
            return file_platform::save_file(name, bytes);
        },
        file_platform::write_new_file};
    return files;
}

struct RoadCallsCase {
    const char* name;
    bool configured;  // a complete file of twelve items, or none at all
    std::vector<std::string> args;
    const char* keys;
    int loads, saves;
};

class ContextFiles : public MenuTest, public ::testing::WithParamInterface<RoadCallsCase> {};

TEST_P(ContextFiles, GoThroughTheContextsTable) {
    const RoadCallsCase& road = GetParam();
    if (road.configured) write_file("KORVAL.INI", configured_ini("12", 12));
    keyboard.type(road.keys);
    file_calls = {};
    RunContext context{kit};
    context.files = &counting_files();
    EXPECT_EQ(run_program(context, road.args), 0);
    EXPECT_EQ(file_calls.loads, road.loads);
    EXPECT_EQ(file_calls.saves, road.saves);
}

// The editor loads at start-up, for its items and again at ESC; a first
// run saves start-up's defaults and the editor's placeholders.
INSTANTIATE_TEST_SUITE_P(Roads, ContextFiles,
                         ::testing::Values(RoadCallsCase{"boot", true, {}, "2", 1, 0},
                                           RoadCallsCase{
                                               "editor_unchanged", true, {"/C"}, "", 3, 0},
                                           RoadCallsCase{"first_run", false, {}, "", 3, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korval::testing
