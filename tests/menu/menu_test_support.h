// What the boot menu's tests share: a scratch current folder, a kit over
// scripted keys and a fake clock, and runs that end by throwing instead of
// ending the test process.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "menu/korval.h"
#include "screen/clock.h"
#include "screen/kit.h"

namespace korval::testing {

// Thrown by the run ending the tests install.
struct RunEnded {
    int code;
};

// A fresh temporary folder made the current one for the object's life.
class ScratchFolder {
   public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

   private:
    std::string previous_;
    std::string path_;
};

// Files of the current folder, byte for byte.
void write_file(const std::string& name, const std::string& bytes);
std::string read_file(const std::string& name);
bool file_exists(const std::string& name);

// An INI text: each line followed by CR LF.
std::string dos_lines(const std::vector<std::string>& lines);

// The text KV.BAT holds for `command`.
std::string batch_bytes(const std::string& command);

// One letter per attribute of the menu screen.
const std::map<int, char>& screen_legend();

// Each test starts with the run's globals reset, in its own current folder,
// with a kit installed over `keyboard` and `clock` (no display).
class MenuTest : public ::testing::Test {
   protected:
    MenuTest();
    ~MenuTest() override;

    // Runs the start-up roads with `args` after the program's path and
    // returns the exit code the run ended with.
    int run(const std::vector<std::string>& args = {});
    // Runs do_event(eventnum) and returns the exit code it ended with, or
    // -1 when it returned.
    int hand_off(std::int16_t eventnum);

    const Grid& screen() { return kit.screen(); }

    ScratchFolder folder;
    FakeClock clock;
    ScriptedKeyboard keyboard{clock};
    Kit kit{keyboard, clock};

   private:
    KitScope installed_{kit};
    RunEnding previous_ending_;
};

}  // namespace korval::testing
