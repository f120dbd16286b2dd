// What main hands the start-up roads: the kit over the platform's keyboard,
// clock and display, and the platform's steps the roads take.  Tests make
// their own, over scripted keys and a fake clock.
#pragma once

#include "screen/kit.h"

namespace korval {

namespace file_platform {
struct file_ops;
}

struct RunContext {
    // The kit the roads draw on and read keys with, the current kit for the
    // run (the kit calls work on it).
    Kit& kit;
    // Gives the terminal back now (the kit's last screen shown, then the
    // terminal's modes, cursor and keypad), so that a line printed next
    // lands on a normal terminal.  Null: there is nothing to give back.
    void (*release_terminal)() = nullptr;
    // From here to the exit, a signal that would end the run waits instead,
    // so that a run ends either killed and without KV.BAT, or with its code
    // and KV.BAT written.  Null: nothing is held.
    void (*hold_exit_signals)() = nullptr;
    // The store's file operations for the run's documents.  Null: the
    // platform's own (file_platform::platform_files()).
    const file_platform::file_ops* files = nullptr;
};

}  // namespace korval
