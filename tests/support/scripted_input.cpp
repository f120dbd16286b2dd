// Keys a test scripts, read against a FakeClock.
#include "support/scripted_input.h"

#include <algorithm>

#include "screen/keys.h"

namespace korval {

// Drops the strokes whose tick has come. Untimed ones stay, as they count as typed only at a later
// read: at tick 5, strokes at 3, 5, -1 and 9 leave -1 and 9.
void ScriptedKeyboard::discard_typeahead() {
    long now = clock_.ticks();
    auto typed_already = [now](const Stroke& s) { return s.at_tick >= 0 && s.at_tick <= now; };
    script_.erase(std::remove_if(script_.begin(), script_.end(), typed_already), script_.end());
}

int ScriptedKeyboard::read_key(nanoseconds_t deadline_ns) {
    nanoseconds_t now = clock_.now_ns();
    if (script_.empty()) {
        // End of input: a wait without a deadline must not hang.
        if (deadline_ns == no_deadline) return key_esc;
        // The max keeps the clock from running backwards when the deadline has already passed.
        clock_.set_ns(std::max(now, deadline_ns));
        return key_timeout;
    }
    const Stroke& next = script_.front();
    nanoseconds_t typed_at = next.at_tick < 0 ? now : std::max(now, tick_start(next.at_tick));
    // A key due exactly at the deadline is too late and stays in the script; so does an untimed
    // key when the deadline is not after now.
    if (typed_at >= deadline_ns) {
        clock_.set_ns(std::max(now, deadline_ns));
        return key_timeout;
    }
    int code = next.code;
    script_.pop_front();
    clock_.set_ns(typed_at);
    return code;
}

int ScriptedKeyboard::pause(nanoseconds_t deadline_ns) {
    clock_.set_ns(std::max(clock_.now_ns(), deadline_ns));
    return key_timeout;
}

ByteInput::Wakeup ScriptedBytes::wait(nanoseconds_t deadline_ns, bool bytes_too) {
    nanoseconds_t now = clock_.now_ns();
    nanoseconds_t event_at = events_.empty() ? no_deadline : events_.front().at_ns;
    nanoseconds_t bytes_at = bytes_too && !bytes_.empty() ? bytes_.front().at_ns : no_deadline;
    if (bytes_too && bytes_.empty() && events_.empty() && deadline_ns == no_deadline)
        return Wakeup::bytes;  // read finds the end
    // With now 100, an event at 300, bytes at 200 and a deadline of 250, the clock moves to 200
    // and the wait reports bytes. On a tie the event goes first, then bytes, then the deadline.
    nanoseconds_t next = std::max(now, std::min({event_at, bytes_at, deadline_ns}));
    clock_.set_ns(next);
    if (event_at <= next) {
        Wakeup event = events_.front().event;
        events_.pop_front();
        return event;
    }
    if (bytes_at <= next) return Wakeup::bytes;
    return Wakeup::deadline;
}

// Returns -1 only once the script holds no bytes; 0 can mean that the next run has not arrived
// yet. A run larger than the buffer keeps its rest for the next read.
long ScriptedBytes::read(char* buffer, std::size_t size) {
    if (bytes_.empty()) return -1;
    std::size_t n = 0;
    // Every run that has arrived, as a terminal's buffer holds them.
    while (!bytes_.empty() && bytes_.front().at_ns <= clock_.now_ns() && n < size) {
        std::string& run = bytes_.front().bytes;
        std::size_t taken = std::min(size - n, run.size());
        run.copy(buffer + n, taken);
        n += taken;
        run.erase(0, taken);
        if (run.empty()) bytes_.pop_front();
    }
    return static_cast<long>(n);
}

}  // namespace korval
