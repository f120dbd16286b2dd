// The Windows file layer: names matched as Windows matches them, saves that
// leave nothing beside the file, and failures that leave the old file whole.
#include <cerrno>
#include <string>

#include "ini/file_platform.h"
#include "ini/support.h"
// After support.h, whose code uses a name windows.h defines as a macro.
#include <windows.h>

#include "platform/win32/file_ops.h"

namespace korval {
namespace {

using testing::read_bytes;
using testing::write_bytes;

// Runs the file layer on real files in a scratch folder and checks the outcome, the bytes and the
// folder listing after each call. The two writers differ on failure: save_file must keep the old
// contents, while write_new_file must leave no file behind. The first tests use the system's own
// calls and provoke refusals with attributes or a folder in the way. The parameterized ones
// install a table of Win32 calls in which one step fails, and take it out again afterwards.
class windows_files : public testing::scratch_folder {};

TEST_F(windows_files, names_in_any_case_are_one_file) {
    write_bytes("korval.ini", "[KORVAL]\r\nK = 1\r\n");
    char value[71] = "dflt";
    EXPECT_EQ(get_ini_value("KORVAL.INI", "KORVAL", "K", value, 70), 1);
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(startup, 0);  // found, not created
    EXPECT_EQ(put_ini_value("KORVAL.INI", "KORVAL", "K", "2"), 1);
    EXPECT_EQ(read_bytes("KORVAL.INI"), "[KORVAL]\r\nK = 2\r\n");
    // Only the length is compared, since either spelling of the name may remain: both have 10
    // characters, and a second file would make the listing longer.
    EXPECT_EQ(folder_listing().size(), std::string("KORVAL.INI").size()) << folder_listing();

    // The old text is longer than the new, so a write that failed to cut the file short would
    // leave a visible tail.
    write_bytes("kv.bat", "@ECHO OFF\r\nREM old\r\nECHO A LONGER OLD COMMAND");
    EXPECT_TRUE(file_platform::write_new_file("KV.BAT", "new").ok());
    EXPECT_EQ(read_bytes("KV.BAT"), "new");
    EXPECT_EQ(folder_listing().size(), std::string("KORVAL.INI KV.BAT").size()) << folder_listing();
}

// The folder starts without the file, so the save has to create it rather than rely on one to
// replace.
TEST_F(windows_files, save_puts_back_a_file_that_went_away) {
    EXPECT_TRUE(file_platform::save_file("KORVAL.INI", "[KORVAL]\r\n").ok());
    EXPECT_EQ(read_bytes("KORVAL.INI"), "[KORVAL]\r\n");
    EXPECT_EQ(folder_listing(), "KORVAL.INI");
}

// Replacing a file by renaming another over it can lose its attributes, so the hidden bit has to
// be carried across explicitly.
TEST_F(windows_files, save_keeps_the_hidden_attribute) {
    write_bytes("KORVAL.INI", "[KORVAL]\r\nK = 1\r\n");
    ASSERT_TRUE(SetFileAttributesW(L"KORVAL.INI", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(put_ini_value("KORVAL.INI", "KORVAL", "K", "2"), 1);
    EXPECT_EQ(read_bytes("KORVAL.INI"), "[KORVAL]\r\nK = 2\r\n");
    // Masked rather than compared, because Windows may set other bits, such as the archive one, on
    // the same file.
    EXPECT_TRUE(GetFileAttributesW(L"KORVAL.INI") & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(windows_files, failed_save_leaves_the_old_file_and_nothing_beside) {
    write_bytes("KORVAL.INI", "[KORVAL]\r\nK = 1\r\n");
    namespace fs = std::filesystem;
    const fs::perms write =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions("KORVAL.INI", write, fs::perm_options::remove);  // the read-only attribute
    file_platform::outcome saved = file_platform::save_file("KORVAL.INI", "[KORVAL]\r\nK = 2\r\n");
    // Windows refuses to delete a read-only file, so the attribute comes off before the test ends;
    // the result is already held in saved.
    fs::permissions("KORVAL.INI", write, fs::perm_options::add);
    EXPECT_STREQ(saved.what, "cannot be written");  // refused, as a plain write would be
    EXPECT_EQ(saved.error, EACCES);
    EXPECT_EQ(read_bytes("KORVAL.INI"), "[KORVAL]\r\nK = 1\r\n");
    EXPECT_EQ(folder_listing(), "KORVAL.INI");
}

// A read-only KV.BAT is refused and removed: no older command is left.
TEST_F(windows_files, read_only_batch_file_is_refused_and_removed) {
    write_bytes("KV.BAT", "@ECHO OFF\r\nREM old\r\nOLD COMMAND");
    ASSERT_TRUE(SetFileAttributesW(L"KV.BAT", FILE_ATTRIBUTE_READONLY));
    file_platform::outcome written = file_platform::write_new_file("KV.BAT", "new");
    EXPECT_STREQ(written.what, "cannot be written");
    EXPECT_EQ(written.error, EACCES);
    // An empty listing also proves that the attribute was dealt with, as DeleteFile refuses a
    // read-only file.
    EXPECT_EQ(folder_listing(), "");
}

// Windows reports access denied when a folder is opened as a file, so EISDIR here requires telling
// the two apart. Unlike an old batch file, the folder must survive the failure.
TEST_F(windows_files, batch_file_in_place_of_a_folder_fails) {
    ASSERT_TRUE(std::filesystem::create_directory("KV.BAT"));
    file_platform::outcome written = file_platform::write_new_file("KV.BAT", "x");
    EXPECT_STREQ(written.what, "cannot be written");
    EXPECT_EQ(written.error, EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory("KV.BAT"));
    EXPECT_EQ(folder_listing(), "KV.BAT");
}

// --- Failures part-way through a write ---------------------------------------

// The Win32 error the failing call below sets.
DWORD injected_error = 0;

BOOL WINAPI failing_write(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
    *written = 0;
    SetLastError(injected_error);
    return FALSE;
}
BOOL WINAPI failing_flush(HANDLE) {
    SetLastError(injected_error);
    return FALSE;
}
BOOL WINAPI failing_move(LPCWSTR, LPCWSTR, DWORD) {
    SetLastError(injected_error);
    return FALSE;
}

// One row per step: fail replaces a single entry of the table, error is what that call reports,
// and expected_errno is what the caller must see after translation.
struct step_fault {
    const char* name;
    void (*fail)(win32_file_ops& ops);
    DWORD error;
    int expected_errno;
};

const step_fault step_faults[] = {
    {"write", [](win32_file_ops& ops) { ops.write_file = failing_write; }, ERROR_DISK_FULL, ENOSPC},
    {"flush", [](win32_file_ops& ops) { ops.flush_file_buffers = failing_flush; },
     ERROR_WRITE_FAULT, EIO},
    {"rename", [](win32_file_ops& ops) { ops.move_file_ex = failing_move; }, ERROR_ACCESS_DENIED,
     EACCES},
};

class windows_file_faults : public testing::scratch_folder,
                            public ::testing::WithParamInterface<step_fault> {
   protected:
    // The table is patched before it is installed, and the folder is set up first, while the
    // system's calls are still in place.
    void SetUp() override {
        testing::scratch_folder::SetUp();
        injected_error = GetParam().error;
        GetParam().fail(ops_);
        previous_ops_ = set_win32_file_ops(&ops_);
    }
    // Undone in reverse order: the earlier table returns before the folder is cleaned up and
    // before ops_, whose address was installed, is destroyed.
    void TearDown() override {
        set_win32_file_ops(previous_ops_);
        testing::scratch_folder::TearDown();
    }

   private:
    // Starts as a copy of the system's table, so the steps other than the patched one really run
    // and leave real files to clean up.
    win32_file_ops ops_ = system_win32_file_ops();
    const win32_file_ops* previous_ops_ = nullptr;
};

TEST_P(windows_file_faults, failed_save_leaves_the_old_file_and_nothing_beside) {
    write_bytes("KORVAL.INI", "[KORVAL]\r\nK = 1\r\n");
    file_platform::outcome saved = file_platform::save_file("KORVAL.INI", "[KORVAL]\r\nK = 2\r\n");
    // A failure part-way through has its own text, unlike the read-only refusal above, which says
    // "cannot be written".
    EXPECT_STREQ(saved.what, "cannot be saved");
    EXPECT_EQ(saved.error, GetParam().expected_errno);
    EXPECT_EQ(read_bytes("KORVAL.INI"), "[KORVAL]\r\nK = 1\r\n");
    EXPECT_EQ(folder_listing(), "KORVAL.INI");
}

// No older command is left to run: the old KV.BAT goes with the failure.
TEST_P(windows_file_faults, failed_batch_file_leaves_no_file) {
    write_bytes("KV.BAT", "@ECHO OFF\r\nREM old\r\nOLD COMMAND");
    file_platform::outcome written = file_platform::write_new_file("KV.BAT", "new");
    EXPECT_STREQ(written.what, "cannot be written");
    // The rename row applies here too, so a new batch file is also expected to pass through
    // move_file_ex.
    EXPECT_EQ(written.error, GetParam().expected_errno);
    EXPECT_EQ(folder_listing(), "");
}

// The row's name becomes the end of the test's name, as in "/rename", so names must be unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(steps, windows_file_faults, ::testing::ValuesIn(step_faults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korval
