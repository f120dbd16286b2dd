/*
 * Records the screen at each wait before passing the wait on to the scripted keys, and checks
 * screen dumps against fixture files or rewrites them.
 */
#include "editor_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korval::test {

Snapshot WatchedKeyboard::snapshot() const {
    Snapshot shot;
    if (Kit* kit = current_kit()) {
        shot.grid = kit->screen();
        shot.cursor = kit->cursor();
        shot.open_windows = kit->open_windows();
    }
    return shot;
}

int WatchedKeyboard::read_key(nanoseconds_t deadline_ns) {
    // The hook goes first, so the snapshot and the scripted key both follow whatever it changed.
    if (before_read_) before_read_();
    key_reads_.push_back(snapshot());
    return script_.read_key(deadline_ns);
}

int WatchedKeyboard::pause(nanoseconds_t deadline_ns) {
    Snapshot shot = snapshot();
    // Measured before the script's pause runs: deadline 350 at time 100 records 250; a past
    // deadline records a negative length.
    shot.pause_ns = deadline_ns - clock_.now_ns();
    pauses_.push_back(shot);
    return script_.pause(deadline_ns);
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails.
void PrintTo(const FileCalls& calls, std::ostream* out) {
    *out << calls.opens << " opens, " << calls.renames << " renames, " << calls.syncs << " syncs, "
         << calls.links << " links";
}

static std::string fixture_path(const std::string& name) {
    return std::string(KORVAL_CONFIG_FIXTURES) + "/" + name;
}

std::string fixture(const std::string& name) {
    return testing::read_fixture(KORVAL_CONFIG_FIXTURES, name);
}

const std::map<int, char>& attribute_legend() {
    static const std::map<int, char> legend = {
        {7, 'g'}, {8, 'd'}, {27, 'c'}, {28, 'r'}, {30, 'y'}, {31, 'w'}, {78, 'R'}, {206, 'B'},
    };
    return legend;
}

void expect_golden(const std::string& name, const std::string& actual) {
    // Any value counts, even an empty one; nothing is compared then, so a wrong screen becomes the
    // new fixture.
    if (std::getenv("KORVAL_UPDATE_GOLDEN") != nullptr) {
        write_file(fixture_path(name), actual);
        return;
    }
    EXPECT_EQ(fixture(name), actual) << "screen differs from fixtures/" << name;
}

}  // namespace korval::test
