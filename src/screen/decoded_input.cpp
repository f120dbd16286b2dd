/*
 * Turns an input of bytes into keys and timed waits. Bytes read go into the key stream stamped
 * with the clock, and read_key takes decoded keys out, waiting for more only when none is
 * complete. A resize or resume met during a discard is held, and the next read_key or pause
 * returns it first.
 */
#include "screen/decoded_input.h"

#include <algorithm>

#include "screen/keys.h"

namespace korval {

namespace {

// At most this many reads of typeahead at a discard: a terminal that
// never stops sending (a paste of megabytes) does not hold the wait back;
// what is left comes as keys.
constexpr int most_typeahead_reads = 4096;

}  // namespace

int DecodedInput::event_of(ByteInput::Wakeup wakeup) {
    switch (wakeup) {
        case ByteInput::Wakeup::resized:
            return input_resized;
        case ByteInput::Wakeup::resumed:
            return input_resumed;
        default:
            return 0;
    }
}

int DecodedInput::take_held_event() {
    int event = held_event_;
    held_event_ = 0;
    return event;
}

void DecodedInput::read_waiting() {
    char bytes[256];
    long n = input_.read(bytes, sizeof bytes);
    if (n > 0) {
        keys_.add(std::string_view(bytes, static_cast<std::size_t>(n)), clock_.now_ns());
    } else if (n < 0) {
        ended_ = true;
        keys_.end_input();
    }
}

void DecodedInput::discard_typeahead() {
    if (keys_.source() == KeyStream::Source::pipe) return;
    for (int reads = 0; reads < most_typeahead_reads && !ended_; ++reads) {
        ByteInput::Wakeup wakeup = input_.wait(clock_.now_ns(), true);
        if (wakeup == ByteInput::Wakeup::deadline) break;
        // Only the latest event is kept: a resume after a resize replaces it.
        if (int event = event_of(wakeup))
            held_event_ = event;
        else
            read_waiting();
    }
    keys_.discard(clock_.now_ns());
}

int DecodedInput::read_key(nanoseconds_t deadline_ns) {
    for (;;) {
        if (int event = take_held_event()) return event;
        int key = keys_.take(clock_.now_ns());
        if (key >= 0) return key;
        // Tested after take, so that keys still buffered when the input ended come out first.
        if (ended_) return deadline_ns == no_deadline ? key_esc : pause(deadline_ns);
        // With a deadline at 100 ms and a lone ESC read at 10 ms under 25 ms of patience, this
        // wait ends at 35 ms and the next take returns 27.
        ByteInput::Wakeup wakeup = input_.wait(std::min(deadline_ns, keys_.decide_at()), true);
        if (int event = event_of(wakeup)) return event;
        if (wakeup == ByteInput::Wakeup::bytes) {
            read_waiting();
        } else if (clock_.now_ns() >= deadline_ns) {
            // A key decided at this very moment still counts.
            key = keys_.take(clock_.now_ns());
            return key >= 0 ? key : key_timeout;
        }
    }
}

int DecodedInput::pause(nanoseconds_t deadline_ns) {
    // Once is enough: nothing in the loop below sets a held event.
    if (int event = take_held_event()) return event;
    for (;;) {
        ByteInput::Wakeup wakeup = input_.wait(deadline_ns, false);
        if (int event = event_of(wakeup)) return event;
        if (wakeup == ByteInput::Wakeup::deadline) return key_timeout;
    }
}

}  // namespace korval
