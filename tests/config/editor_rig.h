// What the editor's tests run on: a kit over scripted keys and a fake clock,
// no display, in a scratch folder of its own, with the menu state reset.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "menu/korval.h"
#include "screen/kit.h"
#include "support/run_rig.h"
#include "support/scratch_folder.h"
#include "support/scripted_input.h"
#include "support/test_files.h"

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
    int pause(nanoseconds_t deadline_ns) override;

    // `hook` runs before each key read, from the next one on.
    void before_each_read(std::function<void()> hook) { before_read_ = std::move(hook); }

    const std::vector<Snapshot>& key_reads() const { return key_reads_; }
    const std::vector<Snapshot>& pauses() const { return pauses_; }

   private:
    Snapshot snapshot() const;

    ScriptedKeyboard& script_;
    Clock& clock_;
    std::function<void()> before_read_;
    std::vector<Snapshot> key_reads_;
    std::vector<Snapshot> pauses_;
};

// The last screen the kit presented, as the terminal would show it.
class LastFrame : public Display {
   public:
    void present(const Frame& frame) override {
        for (const CellChange& change : frame.changes)
            grid_.cells[change.row][change.col] = change.cell;
    }
    void beep() override { ++beeps_; }
    const Grid& grid() const { return grid_; }
    // The bell rung so far: one for every key a field refused.
    int beeps() const { return beeps_; }

   private:
    Grid grid_;
    int beeps_ = 0;
};

// The store's file calls as the system's, but for a change made to the
// platform's call table (platform/posix/file_ops.h, platform/win32/
// file_ops.h), for the object's lifetime.  Each platform's rig file
// (editor_rig_posix.cpp, editor_rig_windows.cpp) makes the changes below on
// its own table.
class FileCallsChanged {
   public:
    ~FileCallsChanged();
    FileCallsChanged(const FileCallsChanged&) = delete;
    FileCallsChanged& operator=(const FileCallsChanged&) = delete;

   protected:
    struct Table;
    explicit FileCallsChanged(void (*change)(Table&));

   private:
    std::unique_ptr<Table> table_;
};

// A full disk: every write of a save fails with ENOSPC; loads still work.
struct DiskFull : FileCallsChanged {
    DiskFull();
};

// `before_open` runs each time the store opens or creates a file.
struct OpensWatched : FileCallsChanged {
    explicit OpensWatched(void (*before_open)());
};

// The calls a run of the store makes on the platform's files.
struct FileCalls {
    int opens = 0;    // files and folders opened or created
    int renames = 0;  // renames (moves) of one file over another
    int syncs = 0;    // flushes of a file or a folder to the disk
    int links = 0;    // new names given to a file

    bool operator==(const FileCalls& other) const {
        return opens == other.opens && renames == other.renames && syncs == other.syncs &&
               links == other.links;
    }
    FileCalls operator+(const FileCalls& other) const {
        return {opens + other.opens, renames + other.renames, syncs + other.syncs,
                links + other.links};
    }
};
void PrintTo(const FileCalls& calls, std::ostream* out);

// What one load and one save of KORVAL.INI cost on this platform's file
// layer (editor_rig_posix.cpp, editor_rig_windows.cpp).
extern const FileCalls one_load;
extern const FileCalls one_save;

// Counts the store's file calls for the object's lifetime.
struct FileCallsCounted : FileCallsChanged {
    FileCallsCounted();
    FileCalls calls() const;
};

using testing::dos;
using testing::file_exists;
using testing::read_file;
using testing::RunEnded;
using testing::ScratchFolder;
using testing::write_file;

// A headless kit installed for the rig's lifetime, over keys typed with
// `type` and watched by `keys`, in a fresh scratch folder; the run's globals
// are reset and a road's end throws RunEnded.
struct EditorRig {
    void type(const std::string& keys) { script.type(keys); }

    ScratchFolder folder;
    testing::RunScope run;
    FakeClock clock;
    ScriptedKeyboard script{clock};
    WatchedKeyboard keys{script, clock};
    LastFrame display;
    Kit kit{keys, clock, &display};
    KitScope scope{kit};
};

// The text of fixtures/<name>, kept with LF line ends.
std::string fixture(const std::string& name);

// The attribute letters of the screen dumps.
const std::map<int, char>& attribute_legend();

// Compares `actual` with fixtures/<name>; with KORVAL_UPDATE_GOLDEN set in
// the environment, writes `actual` there instead.
void expect_golden(const std::string& name, const std::string& actual);

}  // namespace korval::test
