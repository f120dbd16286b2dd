// The Windows file layer: names matched as Windows matches them, saves that
// leave nothing beside the file, and failures that leave the old file whole.
#include <cerrno>
#include <string>

#include "ini/file_platform.h"
#include "ini/support.h"
// After support.h, whose code uses a name windows.h defines as a macro.
#include <windows.h>

namespace korval {
namespace {

using testing::read_bytes;
using testing::write_bytes;

class windows_files : public testing::scratch_folder {};

TEST_F(windows_files, names_in_any_case_are_one_file) {
    write_bytes("korval.ini", "[KORVAL]\r\nK = 1\r\n");
    char value[71] = "dflt";
    EXPECT_EQ(get_ini_value("KORVAL.INI", "KORVAL", "K", value, 70), 1);
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(startup, 0);  // found, not created
    EXPECT_EQ(put_ini_value("KORVAL.INI", "KORVAL", "K", "2"), 1);
    EXPECT_EQ(read_bytes("KORVAL.INI"), "[KORVAL]\r\nK = 2\r\n");
    EXPECT_EQ(folder_listing().size(), std::string("KORVAL.INI").size()) << folder_listing();

    write_bytes("kv.bat", "@ECHO OFF\r\nREM old\r\nECHO A LONGER OLD COMMAND");
    EXPECT_TRUE(file_platform::write_new_file("KV.BAT", "new").ok());
    EXPECT_EQ(read_bytes("KV.BAT"), "new");
    EXPECT_EQ(folder_listing().size(), std::string("KORVAL.INI KV.BAT").size()) << folder_listing();
}

TEST_F(windows_files, save_puts_back_a_file_that_went_away) {
    EXPECT_TRUE(file_platform::save_file("KORVAL.INI", "[KORVAL]\r\n").ok());
    EXPECT_EQ(read_bytes("KORVAL.INI"), "[KORVAL]\r\n");
    EXPECT_EQ(folder_listing(), "KORVAL.INI");
}

TEST_F(windows_files, save_keeps_the_hidden_attribute) {
    write_bytes("KORVAL.INI", "[KORVAL]\r\nK = 1\r\n");
    ASSERT_TRUE(SetFileAttributesW(L"KORVAL.INI", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(put_ini_value("KORVAL.INI", "KORVAL", "K", "2"), 1);
    EXPECT_EQ(read_bytes("KORVAL.INI"), "[KORVAL]\r\nK = 2\r\n");
    EXPECT_TRUE(GetFileAttributesW(L"KORVAL.INI") & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(windows_files, failed_save_leaves_the_old_file_and_nothing_beside) {
    write_bytes("KORVAL.INI", "[KORVAL]\r\nK = 1\r\n");
    namespace fs = std::filesystem;
    const fs::perms write =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions("KORVAL.INI", write, fs::perm_options::remove);  // the read-only attribute
    file_platform::outcome saved = file_platform::save_file("KORVAL.INI", "[KORVAL]\r\nK = 2\r\n");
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
    EXPECT_EQ(folder_listing(), "");
}

TEST_F(windows_files, batch_file_in_place_of_a_folder_fails) {
    ASSERT_TRUE(std::filesystem::create_directory("KV.BAT"));
    file_platform::outcome written = file_platform::write_new_file("KV.BAT", "x");
    EXPECT_STREQ(written.what, "cannot be written");
    EXPECT_EQ(written.error, EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory("KV.BAT"));
    EXPECT_EQ(folder_listing(), "KV.BAT");
}

}  // namespace
}  // namespace korval
