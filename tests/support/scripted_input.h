// A clock that moves only when told and keys a test scripts, for running
// the kit and the roads inside a test: nothing here ever sleeps.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "screen/clock.h"
#include "screen/decoded_input.h"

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
    int pause(nanoseconds_t deadline_ns) override;

   private:
    struct Stroke {
        int code;
        long at_tick;
    };
    FakeClock& clock_;
    std::deque<Stroke> script_;
};

// The bytes of a terminal as a test scripts them: each run of bytes, and
// each event, arrives at its own time on a FakeClock.  A wait moves the
// clock to what comes next, or to its deadline when nothing comes before
// it.  With the script used up, a wait without a deadline finds the input
// ended.
class ScriptedBytes : public ByteInput {
   public:
    explicit ScriptedBytes(FakeClock& clock) : clock_(clock) {}

    void bytes(nanoseconds_t at_ns, std::string_view bytes) {
        bytes_.push_back({at_ns, std::string(bytes)});
    }
    void event(nanoseconds_t at_ns, Wakeup event) { events_.push_back({at_ns, event}); }

    Wakeup wait(nanoseconds_t deadline_ns, bool bytes_too) override;
    long read(char* buffer, std::size_t size) override;

   private:
    struct Run {
        nanoseconds_t at_ns;
        std::string bytes;
    };
    struct Event {
        nanoseconds_t at_ns;
        Wakeup event;
    };
    FakeClock& clock_;
    std::deque<Run> bytes_;
    std::deque<Event> events_;
};

}  // namespace korval
