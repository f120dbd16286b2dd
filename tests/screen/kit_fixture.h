// A kit over a fake clock and scripted keys, installed for one test, and
// helpers to compare its screen with small pictures.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "screen/kit.h"
#include "support/scripted_input.h"

namespace korval::testing {

// Rows of a picture, each ended by '\n' as the grid's dumps are.
inline std::string picture(std::initializer_list<std::string_view> rows) {
    std::string out;
    for (std::string_view row : rows) {
        out += row;
        out += '\n';
    }
    return out;
}

// Shows what the kit hands it, as a terminal would: each frame's changes
// drawn over the cells shown so far.
class RecordingDisplay : public Display {
   public:
    void present(const Frame& frame) override {
        for (const CellChange& change : frame.changes)
            last_grid.cells[change.row][change.col] = change.cell;
        last_changes = frame.changes;
        last_blank = frame.blank;
        last_cursor = frame.cursor;
        cursors.push_back(frame.cursor);
        changes.push_back(frame.changes.size());
        ++presents;
    }
    void beep() override { ++beeps; }
    void start_afresh() override { ++afresh; }
    Grid last_grid;
    std::vector<std::size_t> changes;  // cells handed, one count per present
    std::vector<CellChange> last_changes;
    bool last_blank = false;
    CursorState last_cursor;
    std::vector<CursorState> cursors;  // one per present, in order
    int presents = 0;
    int beeps = 0;   // the bell rung for keys a line input refused
    int afresh = 0;  // times told to start afresh (a redraw)
};

class KitTest : public ::testing::Test {
   protected:
    KitTest() { _winfo = WindowInfo{}; }

    std::string text(int top, int left, int bottom, int right) {
        return kit.screen().text(top, left, bottom, right);
    }
    std::string attrs(const std::map<int, char>& legend, int top, int left, int bottom, int right) {
        return kit.screen().attrs(legend, top, left, bottom, right);
    }
    // The whole screen, characters and attributes, for before/after checks.
    std::string dump() {
        std::string out = kit.screen().text();
        std::string a;
        for (const auto& row : kit.screen().cells)
            for (const Cell& c : row) a += std::to_string(c.attr) + ',';
        return out + a;
    }

    FakeClock clock;
    ScriptedKeyboard keys{clock};
    RecordingDisplay display;
    Kit kit{keys, clock, &display};
    KitScope scope{kit};
};

}  // namespace korval::testing
