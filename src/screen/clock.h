// The clock and the keyboard the window kit is handed.
//
// Time is kept in nanoseconds of a monotonic clock and counted in PC clock
// ticks (1193182 / 65536, about 18.2065 a second).  The platform supplies
// the real ones; tests hand the kit a clock that moves only when told to.
#pragma once

#include <cstdint>

namespace korval {

using nanoseconds_t = std::int64_t;

// A wait that has no deadline.
inline constexpr nanoseconds_t no_deadline = INT64_MAX;

// Tick k begins at k * 65536 / 1193182 seconds.
inline constexpr long tick_at(nanoseconds_t ns) {
    return static_cast<long>((static_cast<__int128>(ns) * 1193182) / (65536LL * 1000000000LL));
}
inline constexpr nanoseconds_t tick_start(long tick) {
    // Rounded up, so that tick_at(tick_start(k)) == k.
    __int128 num = static_cast<__int128>(tick) * 65536LL * 1000000000LL;
    return static_cast<nanoseconds_t>((num + 1193182 - 1) / 1193182);
}

class Clock {
   public:
    virtual ~Clock() = default;
    // Monotonic time in nanoseconds.
    virtual nanoseconds_t now_ns() = 0;
};

// What a wait of the keyboard ends with besides a key and the time-out
// (-1): the screen is to be drawn anew, because the terminal changed size,
// or because the process was continued after a stop and the terminal may
// show anything.  Only the kit sees them: it draws and waits on.
inline constexpr int input_resized = -2;
inline constexpr int input_resumed = -3;

// Character codes as the kit's callers expect them (screen/keys.h): ASCII
// control codes as they are (Enter 13, ESC 27, Backspace 8, Ctrl-J 10),
// printable ASCII as itself, a character beyond ASCII as its Unicode code
// point (typed text is read in the locale's character set), and 0 for keys
// without a character (cursor and function keys, Alt with a key, any other
// escape sequence, a byte the locale does not take).
class Keyboard {
   public:
    virtual ~Keyboard() = default;
    // Drops keys typed before now (a terminal's typeahead), whole: a key
    // whose bytes are still coming is dropped once it is complete.  A pipe
    // has no stale typing, so the headless keyboard keeps its input.
    virtual void discard_typeahead() = 0;
    // Blocks until a key arrives or the clock reaches deadline_ns.  Returns
    // the key's code (0 to 0x10FFFF), -1 at the deadline, or an event
    // (input_resized, input_resumed) that came first.  Once input has ended
    // for good, a wait without a deadline returns 27 (ESC) so that nothing
    // hangs; a wait with a deadline runs to it.
    virtual int read_key(nanoseconds_t deadline_ns) = 0;
    // Blocks until deadline_ns; keys typed meanwhile stay queued.  Returns
    // -1 at the deadline, or an event that came first.
    virtual int pause(nanoseconds_t deadline_ns) = 0;
};

}  // namespace korval
