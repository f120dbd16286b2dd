// The item editor, driven by scripted keys on the headless kit: what it
// saves to KORVAL.INI, which items an option number reaches, the screens it
// shows, and a stack that does not grow with the passes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/config.h"
#include "editor_rig.h"
#include "ini/ini.h"
#include "menu/korval.h"

namespace korval::test {
namespace {

// Runs the editor as the /C road does, over `keys`; returns its result.
bool run_editor(EditorRig& rig, const std::string& keys) {
    rig.type(keys);
    config = 1;
    return config_korval();
}

void start_with(const char* fixture_name) {
    if (*fixture_name != '\0') write_file(ini_file, dos(fixture(fixture_name)));
}

struct SaveCase {
    const char* name;
    const char* before;  // fixture written as KORVAL.INI first; "" for none
    const char* keys;
    const char* after;  // fixture KORVAL.INI must equal at the end
    int edited = 0;     // when not 0, item[edited] must hold edited_description
    const char* edited_description = nullptr;
};

const SaveCase save_cases[] = {
    {"esc_at_once_rewrites_the_same_bytes", "three_items.ini", "\x1b", "three_items.ini"},
    {"new_file_gets_the_count_then_every_item", "", "\x1b", "fresh.saved.ini"},
    {"missing_items_are_added_in_order", "three_items_short.ini", "\x1b", "three_items.ini"},
    {"edit_of_one_item", "three_items.ini", "2\rMail And Files\rmail.sh\r\x1b",
     "edit_one_item.saved.ini", 2, "Mail And Files"},
    {"empty_enter_keeps_both_fields", "three_items.ini", "2\r\r\r\x1b", "three_items.ini", 2,
     "Mail Tosser"},
    {"esc_at_description_applies_nothing", "three_items.ini", "2\rDiscarded\x1b", "three_items.ini",
     2, "Mail Tosser"},
    {"esc_at_command_keeps_the_typed_description", "three_items.ini", "2\rNew Mail\rtyped\x1b\x1b",
     "esc_at_command.saved.ini", 2, "New Mail"},
    {"edit_after_a_placeholder_is_not_saved", "three_items.ini", "5\rFifth\rfifth.sh\r\x1b",
     "three_items.ini", 5, "Fifth"},
    {"options_10_to_12_are_saved", "nine_items.ini",
     "10\rTen\rten.sh\r11\rEleven\releven.sh\r12\rTwelve\rtwelve.sh\r\x1b",
     "options_10_to_12.saved.ini", 12, "Twelve"},
    {"placeholder_inside_text_is_unconfigured_lower_case_is_not", "placeholder_in_text.ini", "\x1b",
     "placeholder_in_text.saved.ini"},
    {"over_long_values_are_cut_and_saved_cut", "long_values.ini", "\x1b", "long_values.saved.ini"},
};

class EditorSaves : public ::testing::TestWithParam<SaveCase> {};

TEST_P(EditorSaves, KorvalIniByteForByte) {
    const SaveCase& c = GetParam();
    EditorRig rig;
    start_with(c.before);
    EXPECT_TRUE(run_editor(rig, c.keys));
    EXPECT_EQ(read_file(ini_file), dos(fixture(c.after)));
    if (c.edited != 0) {
        EXPECT_STREQ(item[c.edited].description, c.edited_description);
    }
    EXPECT_FALSE(file_exists("KV.BAT"));
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorSaves, ::testing::ValuesIn(save_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The editor cannot do its job: it says so, and a file it could not load
// is neither edited nor written.
TEST(EditorFailures, FileThatCannotBeLoadedIsNotOffered) {
    EditorRig rig;
    std::string large = dos(fixture("three_items.ini"));
    large += std::string(60000 - large.size(), ';');
    write_file(ini_file, large);
    EXPECT_FALSE(run_editor(rig, "2\rTyped\rtyped.sh\r\x1b"));
    EXPECT_TRUE(rig.keys.key_reads().empty());
    EXPECT_EQ(read_file(ini_file), large);
    EXPECT_STREQ(last_ini_failure().what, "is too large");
}

TEST(EditorFailures, SaveOnAFullDiskIsReported) {
    EditorRig rig;
    start_with("three_items.ini");
    std::string before = read_file(ini_file);
    DiskFull full;
    EXPECT_FALSE(run_editor(rig, "2\rMail\rmail.sh\r\x1b"));
    EXPECT_EQ(read_file(ini_file), before);
    EXPECT_STREQ(last_ini_failure().what, "cannot be saved");
    EXPECT_EQ(last_ini_failure().error, ENOSPC);
}

// Whether the screen last presented showed the "Working...." notice, at
// each file the store opened, as runs: "FTFT" is not shown, shown, not
// shown, shown.
std::string working_shown_at_opens(EditorRig& rig, const std::string& keys) {
    static const LastFrame* frame = nullptr;
    static std::string runs;
    frame = &rig.display;
    runs.clear();
    OpensWatched watched([] {
        bool shown = frame->grid().text(6, 35, 6, 45) == "Working....\n";
        char flag = shown ? 'T' : 'F';
        if (runs.empty() || runs.back() != flag) runs += flag;
    });
    EXPECT_TRUE(run_editor(rig, keys));
    return runs;
}

// The notice is on the terminal while the items are read and while they
// are written, however fast the files are: it is drawn before the load of
// the items and before the load of the save at ESC, so every file the
// editor opens is opened under it.
TEST(EditorWorking, NoticeIsShownWhileTheItemsAreLoadedAndSaved) {
    EditorRig rig;
    start_with("three_items_short.ini");
    EXPECT_EQ(working_shown_at_opens(rig, "2\rMail\rmail.sh\r\x1b"), "T");
}

// The file calls of the editor's load and of its save at ESC: one load
// each, and one save only when the bytes change.  A save that would write
// the bytes the file holds is not made: the file keeps its inode and times.
struct FileCallsCase {
    const char* name;
    const char* before;
    const char* keys;
    int saves;
};

const FileCallsCase file_calls_cases[] = {
    {"complete_file_esc_at_once", "nine_items.ini", "\x1b", 0},
    {"complete_file_one_item_changed", "nine_items.ini", "2\rMail\rmail.sh\r\x1b", 1},
    {"complete_file_item_typed_as_it_was", "nine_items.ini", "2\rMail Tosser\rtoss.sh\r\x1b", 0},
    {"missing_items_added_by_the_load", "three_items_short.ini", "\x1b", 1},
    {"missing_items_and_one_change", "three_items_short.ini", "2\rMail\rmail.sh\r\x1b", 2},
};

class EditorFileCalls : public ::testing::TestWithParam<FileCallsCase> {};

TEST_P(EditorFileCalls, OneLoadEachAndASaveOnlyForChangedBytes) {
    const FileCallsCase& c = GetParam();
    EditorRig rig;
    start_with(c.before);
    std::filesystem::file_time_type written = std::filesystem::last_write_time(ini_file);
    FileCalls calls;
    {
        FileCallsCounted counted;
        EXPECT_TRUE(run_editor(rig, c.keys));
        calls = counted.calls();
    }
    FileCalls expected = one_load + one_load;
    for (int i = 0; i < c.saves; ++i) expected = expected + one_save;
    EXPECT_EQ(calls, expected);
    if (c.saves == 0) {
        EXPECT_EQ(std::filesystem::last_write_time(ini_file), written);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorFileCalls, ::testing::ValuesIn(file_calls_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// KORVAL.INI replaced by hand while the editor is open, as a text editor
// saves it (a new file in its place): the save at ESC starts from the file
// as it is then, so the lines the editor does not write keep the hand's
// edits.
TEST(EditorSave, KeepsWhatWasChangedByHandWhileTheEditorWasOpen) {
    EditorRig rig;
    start_with("nine_items.ini");
    std::string by_hand = dos(fixture("nine_items.ini"));
    by_hand.replace(by_hand.find("The Board"), 9, "Edited By Hand");
    by_hand.replace(by_hand.find("ITEM_11_COMM = PROGRAM COMMAND HERE"), 35, "; no item 11 yet");
    bool replaced = false;
    rig.keys.before_each_read([&] {
        if (replaced) return;
        replaced = true;
        write_file("KORVAL.NEW", by_hand);
        std::filesystem::rename("KORVAL.NEW", ini_file);
    });
    EXPECT_TRUE(run_editor(rig, "2\rMail\rmail.sh\r\x1b"));
    std::string expected = by_hand;
    expected.replace(expected.find("Mail Tosser"), 11, "Mail");
    expected.replace(expected.find("toss.sh"), 7, "mail.sh");
    EXPECT_EQ(read_file(ini_file), expected);
}

struct OptionCase {
    const char* name;
    const char* typed;
    int item;  // the item the option selects; 0 when it is ignored
};

const OptionCase option_cases[] = {
    {"plain", "7", 7},          {"leading_zeros", "007", 7},
    {"leading_blank", " 7", 7}, {"plus_sign", "+7", 7},
    {"trailing_text", "7x", 7}, {"last_item", "12", 12},
    {"zero", "0", 0},           {"thirteen", "13", 0},
    {"last_record", "19", 0},   {"past_the_table", "999", 0},
    {"negative", "-1", 0},      {"text", "abc", 0},
};

// The item table after the editor loaded three_items.ini and `keys` were typed.
void table_after(const std::string& keys, bbsb (&table)[20], bool* dialog_opened = nullptr) {
    EditorRig rig;
    start_with("three_items.ini");
    run_editor(rig, keys);
    std::memcpy(table, item, sizeof table);
    if (dialog_opened != nullptr) *dialog_opened = window_17 != 0;
}

class EditorOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(EditorOptions, SelectOnlyItemsOneToTwelve) {
    const OptionCase& c = GetParam();
    bbsb expected[20];
    table_after("\x1b", expected);
    if (c.item != 0) {
        std::strcpy(expected[c.item].description, "X");
        std::strcpy(expected[c.item].command, "x.sh");
    }

    bbsb table[20];
    bool dialog_opened = false;
    table_after(std::string(c.typed) + "\rX\rx.sh\r\x1b", table, &dialog_opened);

    EXPECT_EQ(dialog_opened, c.item != 0);
    for (int n = 0; n < 20; ++n) {
        EXPECT_STREQ(table[n].description, expected[n].description) << "item " << n;
        EXPECT_STREQ(table[n].command, expected[n].command) << "item " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorOptions, ::testing::ValuesIn(option_cases),
                         [](const auto& info) { return std::string(info.param.name); });

void expect_screen(const std::string& name, const Snapshot& shot) {
    expect_golden(name + ".txt", shot.grid.text());
    expect_golden(name + ".attr", shot.grid.attrs(attribute_legend()));
}

bool same_screen(const Grid& a, const Grid& b) {
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_cols; ++c)
            if (a.cells[r][c] != b.cells[r][c]) return false;
    return true;
}

TEST(EditorScreen, PromptAndOptionDialog) {
    EditorRig rig;
    start_with("three_items.ini");
    hidecur();  // the first-run road comes with the cursor hidden
    const std::string description = "Mail And Files";
    run_editor(rig, "2\r" + description + "\rmail.sh\r\x1b");
    const auto& reads = rig.keys.key_reads();
    ASSERT_GT(reads.size(), 3 + description.size());

    const Snapshot& prompt = reads[0];
    expect_screen("editor_screen", prompt);
    EXPECT_TRUE(prompt.cursor.visible);
    EXPECT_EQ(prompt.cursor.row, 3);
    EXPECT_EQ(prompt.cursor.col, 53);

    const Snapshot& description_prompt = reads[2];
    EXPECT_EQ(description_prompt.cursor.row, 8);
    EXPECT_EQ(description_prompt.cursor.col, 40);

    // Waiting for the command, with the description typed above it.
    const Snapshot& command_prompt = reads[2 + description.size() + 1];
    expect_screen("option_dialog", command_prompt);
    EXPECT_EQ(command_prompt.cursor.row, 12);
    EXPECT_EQ(command_prompt.cursor.col, 41);
}

TEST(EditorScreen, TwoDigitOptionsTypeDirectlyAfterThePrompt) {
    EditorRig rig;
    start_with("nine_items.ini");
    run_editor(rig, "10\r\r\r\x1b");
    const auto& reads = rig.keys.key_reads();
    ASSERT_EQ(reads.size(), 6u);
    EXPECT_EQ(reads[3].grid.text(8, 8, 8, 39), "Enter Program Description #10 : \n");
    EXPECT_EQ(reads[3].cursor.col, 40);
    EXPECT_EQ(reads[4].grid.text(12, 8, 12, 40), "Enter Program Command Line #10 : \n");
    EXPECT_EQ(reads[4].cursor.col, 41);
    EXPECT_EQ(reads[4].grid.text(5, 28, 5, 52), "[ Configure Option # 10 ]\n");
}

TEST(EditorPasses, ManyPassesShowTheSameScreenOnAStackThatDoesNotGrow) {
    EditorRig rig;
    start_with("three_items.ini");
    const int passes = 200;
    std::string keys;
    for (int p = 0; p < passes; ++p) keys += "1\r\r\r";  // option 1, both fields kept
    run_editor(rig, keys + "\x1b");

    const auto& reads = rig.keys.key_reads();
    ASSERT_EQ(reads.size(), static_cast<std::size_t>(passes * 4 + 1));
    const Snapshot& first = reads[0];
    int deepest = 0;
    for (const Snapshot& shot : reads) deepest = std::max(deepest, shot.open_windows);
    EXPECT_LE(deepest, first.open_windows + 1);  // the menu screen and the dialog
    for (int p = 1; p <= passes; ++p) {
        const Snapshot& prompt = reads[p * 4];
        ASSERT_EQ(prompt.open_windows, first.open_windows) << "pass " << p;
        ASSERT_TRUE(same_screen(prompt.grid, first.grid)) << "pass " << p;
    }
}

}  // namespace
}  // namespace korval::test
