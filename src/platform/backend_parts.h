// The wiring every platform's backends share: a backend owns its clock and
// keyboard (and, when it draws, its screen), built in that order because
// each needs the one before.  The platform code supplies the parts.
#pragma once

#include <cstdlib>
#include <memory>

#include "screen/backend.h"
#include "screen/kit.h"

namespace korval {

// A backend that draws on the platform's screen (the terminal, the
// console), whose keyboard reads through that screen.  At most one is open
// at a time; at exit, or at finish_open() before it, the screen's own modes
// are given back (the run shows its last screen before it ends).
template <class SteadyClock, class Screen, class ScreenKeyboard>
class ScreenBackend : public Backend {
   public:
    // The screen opened, or null when it cannot be or one is open already.
    static std::unique_ptr<Backend> open_one() {
        if (open_) return nullptr;
        std::unique_ptr<ScreenBackend> backend(new ScreenBackend);
        if (!backend->screen_.open()) return nullptr;
        static bool registered = std::atexit(finish_open) == 0;
        (void)registered;
        open_ = backend.get();
        return backend;
    }

    // Nothing when none is open.
    static void finish_open() {
        if (open_) open_->finish();
    }

    // As finish_open, then the cursor put on a cleared row of its own below
    // the last screen, for a line to be written there.
    static void finish_open_for_a_line() {
        if (!open_) return;
        open_->finish();
        open_->screen_.open_a_row_below();
    }

    ~ScreenBackend() override {
        if (open_ == this) open_ = nullptr;
    }

    Keyboard& keyboard() override { return keyboard_; }
    Clock& clock() override { return clock_; }
    Display* display() override { return &screen_; }
    bool is_terminal() const override { return true; }

   private:
    ScreenBackend() : keyboard_(screen_, clock_) {}

    void finish() { screen_.restore(); }

    static inline ScreenBackend* open_ = nullptr;
    SteadyClock clock_;
    Screen screen_;
    ScreenKeyboard keyboard_;
};

// A backend that draws nothing: its keyboard is built from `inputs` and
// the backend's clock.
template <class SteadyClock, class InputKeyboard>
class HeadlessBackend : public Backend {
   public:
    template <class... Inputs>
    explicit HeadlessBackend(Inputs... inputs) : keyboard_(inputs..., clock_) {}

    Keyboard& keyboard() override { return keyboard_; }
    Clock& clock() override { return clock_; }
    Display* display() override { return nullptr; }
    bool is_terminal() const override { return false; }

   private:
    SteadyClock clock_;
    InputKeyboard keyboard_;
};

}  // namespace korval
