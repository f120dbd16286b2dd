// The first-run road: configuring notice, editor, ready notice; no ready
// notice when the editor's save fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "config/config.h"
#include "editor_rig.h"
#include "ini/ini.h"
#include "menu/korval.h"

namespace korval::test {
namespace {

constexpr nanoseconds_t one_second = 1000000000;

std::string blank_screen() {
    std::string blank;
    for (int r = 0; r < screen_rows; ++r) blank += std::string(screen_cols, ' ') + "\n";
    return blank;
}

// Runs the road as start-up leaves it: a cleared screen, the cursor hidden.
// Returns first_run_setup's result.
bool run_first_run(EditorRig& rig, const std::string& keys) {
    rig.type(keys);
    clrscr();
    hidecur();
    return first_run_setup();
}

TEST(FirstRun, AnnouncesConfiguresSavesAndEndsReady) {
    EditorRig rig;
    write_file(ini_file, dos(fixture("first_run.ini")));
    EXPECT_TRUE(run_first_run(rig, "1\rMy Board\rbbs.sh\r\x1b"));

    EXPECT_EQ(read_file(ini_file), dos(fixture("first_run.saved.ini")));
    EXPECT_FALSE(file_exists("KV.BAT"));
    EXPECT_EQ(config, 1);

    const auto& pauses = rig.keys.pauses();
    ASSERT_EQ(pauses.size(), 2u);
    EXPECT_EQ(pauses[0].pause_ns, 1 * one_second);
    EXPECT_EQ(pauses[1].pause_ns, 3 * one_second);

    // The configuring notice on the cleared screen.
    EXPECT_EQ(pauses[0].grid.text(5, 10, 7, 70),
              "╔═══════════════════════════════════════════════════════════╗\n"
              "║                 Now Configuring KORVAL!!                  ║\n"
              "╚═══════════════════════════════════════════════════════════╝\n");
    EXPECT_EQ(pauses[0].grid.attrs(attribute_legend(), 5, 10, 8, 72),
              "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyygg\n"
              "yyyyyyyyyyyyyyyyyyccccccccccccccccccccccccyyyyyyyyyyyyyyyyyyygg\n"
              "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyygg\n"
              "ggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg\n");

    // The editor ran on its own screen between the notices.
    const auto& reads = rig.keys.key_reads();
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads[0].grid.text(0, 32, 0, 48), "Configure KORVAL!\n");
    EXPECT_TRUE(reads[0].cursor.visible);

    // The ready notice over the editor's screen, its shadow on the shading.
    EXPECT_EQ(pauses[1].grid.text(5, 9, 8, 72),
              "╔════════════════════════════════════════════════════════════╗▓▓\n"
              "║                    Korval is Now Ready!!                   ║HE\n"
              "╚════════════════════════════════════════════════════════════╝▓▓\n"
              "▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓\n");
    EXPECT_EQ(pauses[1].grid.attrs(attribute_legend(), 5, 9, 8, 72),
              "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyww\n"
              "yyyyyyyyyyyyyyyyyyyyycccccccccccccccccccccyyyyyyyyyyyyyyyyyyyygg\n"
              "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyygg\n"
              "wwgggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg\n");

    // The ready notice leaves a clear screen.
    EXPECT_EQ(rig.kit.screen().text(), blank_screen());
}

// A save that fails is no setup that worked: the ready notice is not shown.
TEST(FirstRun, FailedSaveShowsNoReadyNotice) {
    EditorRig rig;
    write_file(ini_file, dos(fixture("first_run.ini")));
    std::string before = read_file(ini_file);
    DiskFull full;
    EXPECT_FALSE(run_first_run(rig, "1\rMy Board\rbbs.sh\r\x1b"));
    EXPECT_EQ(read_file(ini_file), before);
    const auto& pauses = rig.keys.pauses();
    ASSERT_EQ(pauses.size(), 1u);  // the configuring notice only
    EXPECT_EQ(pauses[0].pause_ns, 1 * one_second);
    EXPECT_STREQ(last_ini_failure().what, "cannot be saved");
    EXPECT_EQ(last_ini_failure().error, ENOSPC);
}

}  // namespace
}  // namespace korval::test
