// The keyboard, clock and display of a real run.
#pragma once

#include <memory>

#include "screen/kit.h"

namespace korval {

class Backend {
   public:
    virtual ~Backend() = default;
    virtual Keyboard& keyboard() = 0;
    virtual Clock& clock() = 0;
    // Null when headless.
    virtual Display* display() = 0;
    virtual bool is_terminal() const = 0;
};

// The terminal (drawn as its terminfo description says) when standard
// input and output are terminals and the terminal can be initialised;
// otherwise headless: keys are bytes read from standard input and nothing
// is drawn (a terminal there that cannot be drawn on is said so in one line
// on stderr, and its keys are read raw).
// The terminal's modes are restored on every exit path: exit, and every
// signal that would end the process (which then ends with 128 + the signal
// number, or for SIGABRT, SIGSEGV, SIGBUS, SIGFPE and SIGILL dies by it).
// Called first in a run, before anything opens a file: where the platform
// has such streams, a standard input, output or error closed at start is
// opened on the null device (a closed input reads as its end), and a write
// past a file-size limit is an ordinary write error, not a signal.
std::unique_ptr<Backend> open_backend();

// Gives the terminal back now, as the exit path would (the terminal's
// modes, cursor and keypad; the caller has shown its last screen), so that
// a line printed next lands on a normal terminal, on a cleared row of its
// own below that screen.  Nothing when no terminal is held; the exit path
// then has nothing left to do.
void release_terminal();

// From here to the exit, the signals that would end the process are held
// back: one that comes now ends nothing, and the run ends as it goes on.
void hold_exit_signals();

}  // namespace korval
