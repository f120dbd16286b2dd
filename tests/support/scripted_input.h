// A clock that moves only when told and keys a test scripts, for running
// the kit and the roads inside a test: nothing here ever sleeps.
#pragma once

#include <deque>
#include <string_view>

#include "screen/clock.h"

namespace korval {

// A clock that moves only when told to.
class FakeClock : public Clock {
   public:
    nanoseconds_t now_ns() override { return now_; }
    void set_ns(nanoseconds_t ns) { now_ = ns; }
    long ticks() const { return tick_at(now_); }
    // Moves to the start of tick `tick`.
    void set_tick(long tick) { now_ = tick_start(tick); }
    void advance_ticks(long n) { now_ = tick_start(ticks() + n); }

   private:
    nanoseconds_t now_ = 0;
};

// Keys scripted by a test.  A key may be given the tick at which it is
// typed; a key without one (at_tick < 0) is typed just when the program
// next waits for a key.  Reading moves the FakeClock to the key's tick, or
// to the deadline when the next key comes later.  With the script used up,
// waits behave as at the end of input (see Keyboard::read_key).
class ScriptedKeyboard : public Keyboard {
   public:
    explicit ScriptedKeyboard(FakeClock& clock) : clock_(clock) {}

    void key(int code, long at_tick = -1) { script_.push_back({code, at_tick}); }
    void type(std::string_view keys, long at_tick = -1) {
        for (unsigned char c : keys) key(c, at_tick);
    }
    // Keys not yet read.
    std::size_t pending() const { return script_.size(); }

    void discard_typeahead() override;
    int read_key(nanoseconds_t deadline_ns) override;
    void pause(nanoseconds_t deadline_ns) override;

   private:
    struct Stroke {
        int code;
        long at_tick;
    };
    FakeClock& clock_;
    std::deque<Stroke> script_;
};

}  // namespace korval
