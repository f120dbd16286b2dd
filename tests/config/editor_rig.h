// What the editor's tests run on: a kit over scripted keys and a fake clock,
// no display, in a scratch folder of its own, with the menu state reset.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "menu/korval.h"
#include "screen/clock.h"
#include "screen/kit.h"

namespace korval::test {

// The screen as it stood while the program waited.
struct Snapshot {
    Grid grid;
    CursorState cursor;
    int open_windows = 0;
    nanoseconds_t pause_ns = 0;  // for a pause: how long it lasted; 0 for a key read
};

// Scripted keys that remember the screen at every wait: one snapshot per
// key read and per pause, in order.
class WatchedKeyboard : public Keyboard {
   public:
    WatchedKeyboard(ScriptedKeyboard& script, Clock& clock) : script_(script), clock_(clock) {}

    void discard_typeahead() override { script_.discard_typeahead(); }
    int read_key(nanoseconds_t deadline_ns) override;
    void pause(nanoseconds_t deadline_ns) override;

    const std::vector<Snapshot>& key_reads() const { return key_reads_; }
    const std::vector<Snapshot>& pauses() const { return pauses_; }

   private:
    Snapshot snapshot() const;

    ScriptedKeyboard& script_;
    Clock& clock_;
    std::vector<Snapshot> key_reads_;
    std::vector<Snapshot> pauses_;
};

// A scratch folder that is the current directory while the object lives.
class ScratchFolder {
   public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

   private:
    std::string previous_;
    std::string path_;
};

// Thrown by the rig's run ending in place of leaving the process.
struct RunEnded {
    int code;
};

// Zeroes the run state (item table, flags, board name, window handles) and
// the kit's error record.
void reset_menu_state();

// A headless kit installed for the rig's lifetime, over keys typed with
// `type`, in a fresh scratch folder; the menu state is reset and a road's
// end throws RunEnded.
struct EditorRig {
    EditorRig();
    ~EditorRig();

    void type(const std::string& keys) { script.type(keys); }

    RunEnding previous_ending;
    ScratchFolder folder;
    FakeClock clock;
    ScriptedKeyboard script{clock};
    WatchedKeyboard keys{script, clock};
    Kit kit{keys, clock};
    KitScope scope{kit};
};

// Files.  Fixtures are kept with LF line ends; `dos` gives the CR LF bytes
// that the program writes.
std::string dos(const std::string& text);
std::string fixture(const std::string& name);  // the text of fixtures/<name>
bool exists(const char* path);
std::string read_file(const char* path);
void write_file(const char* path, const std::string& bytes);

// The attribute letters of the screen dumps.
const std::map<int, char>& attribute_legend();

// Compares `actual` with fixtures/<name>; with KORVAL_UPDATE_GOLDEN set in
// the environment, writes `actual` there instead.
void expect_golden(const std::string& name, const std::string& actual);

}  // namespace korval::test
