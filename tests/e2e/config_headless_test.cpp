// The item editor of the real binary, headless: keys through a pipe
// configure an item, and the next boot hands that item's command on.
#include <gtest/gtest.h>

#include <string>

#include "boot_process.h"

namespace korval::e2e {
namespace {

std::string config_fixture(const std::string& name) {
    return read_fixture(KORVAL_CONFIG_FIXTURES, name);
}

TEST(EditorThroughAPipe, ConfiguresItemOneThenTheBootHandsItsCommandOn) {
    Folder folder;
    Outcome edit = run_headless(folder.path(), "1\rMy Board\rbbs.sh\r\033", {"/C"});
    EXPECT_EQ(edit.exit_code, 0);
    EXPECT_EQ(edit.output, "");
    EXPECT_FALSE(file_exists(folder.file("KV.BAT")));
    const std::string configured = dos(config_fixture("first_run.saved.ini"));
    EXPECT_EQ(read_file(folder.file("KORVAL.INI")), configured);

    Outcome boot = run_headless(folder.path(), "1");
    EXPECT_EQ(boot.exit_code, 0);
    EXPECT_EQ(read_file(folder.file("KV.BAT")),
              "@ECHO OFF\r\nREM *** Batch File Created By Korval Version 1.0!\r\nbbs.sh");
    EXPECT_EQ(read_file(folder.file("KORVAL.INI")), configured);
}

// Input that ends in the middle of the editing acts as ESC: what was typed
// so far is kept and saved.
TEST(EditorThroughAPipe, EndOfInputSavesWhatWasTyped) {
    Folder folder;
    Outcome edit = run_headless(folder.path(), "1\rMy Board\r", {"/C"});
    EXPECT_EQ(edit.exit_code, 0);
    std::string saved = read_file(folder.file("KORVAL.INI"));
    EXPECT_NE(saved.find("\r\nITEM_1_DESC = My Board\r\nITEM_1_COMM = PROGRAM COMMAND HERE\r\n"),
              std::string::npos)
        << saved;
}

}  // namespace
}  // namespace korval::e2e
