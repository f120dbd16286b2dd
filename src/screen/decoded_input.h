// A keyboard over an input of bytes (a terminal, a pipe): its keys decoded
// whole as their bytes arrive (key_decoder.h), and the waits of Keyboard
// made on that input.  The platform supplies the input and its blocking
// waits; tests script one over a FakeClock.
#pragma once

#include <cstddef>
#include <utility>

#include "screen/clock.h"
#include "screen/key_decoder.h"

namespace korval {

// The bytes a keyboard reads, and the one blocking wait on them.
class ByteInput {
   public:
    enum class Wakeup {
        bytes,     // bytes can be read (or the input has ended: read tells)
        deadline,  // the clock reached the deadline
        resized,   // the terminal changed size
        resumed,   // the process was continued after a stop
    };

    virtual ~ByteInput() = default;
    // Blocks, never spinning, until bytes can be read (when `bytes_too`),
    // an event comes, or the clock reaches deadline_ns (no_deadline:
    // never).  Bytes already waiting count even when the deadline has
    // passed: a deadline of now asks whether any are waiting.
    virtual Wakeup wait(nanoseconds_t deadline_ns, bool bytes_too) = 0;
    // After a wait that said so: reads what there is, at most `size` bytes
    // into `buffer`.  Returns how many; 0 when none came after all; -1 when
    // the input has ended for good.
    virtual long read(char* buffer, std::size_t size) = 0;
};

// The keyboard of an input of bytes.  A key still unfinished is decided
// at its own time (KeyStream::decide_at), also in the middle of a wait.
// The waits report a resize or a continued job as their result
// (input_resized, input_resumed); once the input has ended, a wait
// without a deadline returns ESC and one with a deadline runs to it.
class DecodedInput : public Keyboard {
   public:
    DecodedInput(ByteInput& input, Clock& clock, KeyStream keys)
        : input_(input), clock_(clock), keys_(std::move(keys)) {}

    // Reads what the input holds and drops it, whole keys only (see
    // KeyStream::discard).  A pipe has no stale typing: its input is kept.
    void discard_typeahead() override;
    int read_key(nanoseconds_t deadline_ns) override;
    int pause(nanoseconds_t deadline_ns) override;

   private:
    // One read of the bytes waiting, handed to the keys.
    void read_waiting();
    // The event a wakeup is, or 0 for none.
    static int event_of(ByteInput::Wakeup wakeup);
    // An event that came while nothing could report it (a discard), once.
    int take_held_event();

    ByteInput& input_;
    Clock& clock_;
    KeyStream keys_;
    bool ended_ = false;
    int held_event_ = 0;
};

}  // namespace korval
