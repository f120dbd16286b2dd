// What the boot menu's tests share: a scratch current folder, a kit over
// scripted keys and a fake clock, and runs that end by throwing instead of
// ending the test process.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/run_rig.h"
#include "support/scratch_folder.h"
#include "support/test_files.h"

namespace korval::testing {

// An INI text: each line followed by CR LF.
std::string dos_lines(const std::vector<std::string>& lines);

// One letter per attribute of the menu screen.
const std::map<int, char>& screen_legend();

// Each test starts with the run's globals reset, in its own current folder,
// with a kit installed over `keyboard` and `clock` (no display).
class MenuTest : public ::testing::Test, protected HeadlessKit {
   protected:
    // Runs the start-up roads with `args` after the program's path and
    // returns the exit code the run ended with.
    int run(const std::vector<std::string>& args = {}) { return run_program(args); }
    // Runs do_event(eventnum) and returns the exit code it ended with, or
    // -1 when it returned.
    int hand_off(std::int16_t eventnum);

    const Grid& screen() { return kit.screen(); }

    ScratchFolder folder;

   private:
    RunScope run_scope_;
};

}  // namespace korval::testing
