// Keys a test scripts, read against a FakeClock.
#include "support/scripted_input.h"

#include <algorithm>

#include "screen/keys.h"

namespace korval {

void ScriptedKeyboard::discard_typeahead() {
    long now = clock_.ticks();
    // Keys without a tick stay, as they are typed only at the next wait.
    auto typed_already = [now](const Stroke& s) { return s.at_tick >= 0 && s.at_tick <= now; };
    script_.erase(std::remove_if(script_.begin(), script_.end(), typed_already), script_.end());
}

int ScriptedKeyboard::read_key(nanoseconds_t deadline_ns) {
    nanoseconds_t now = clock_.now_ns();
    if (script_.empty()) {
        // End of input: a wait without a deadline must not hang.
        if (deadline_ns == no_deadline) return key_esc;
        clock_.set_ns(std::max(now, deadline_ns));
        return key_timeout;
    }
    const Stroke& next = script_.front();
    // A key whose tick has passed is read at the current time, so reading never moves the clock
    // back.
    nanoseconds_t typed_at = next.at_tick < 0 ? now : std::max(now, tick_start(next.at_tick));
    // A key due exactly at the deadline is late: it stays in the script for a later read, and the
    // clock stops at the deadline.
    if (typed_at >= deadline_ns) {
        clock_.set_ns(std::max(now, deadline_ns));
        return key_timeout;
    }
    // Copied before pop_front, which destroys the stroke that next refers to.
    int code = next.code;
    script_.pop_front();
    clock_.set_ns(typed_at);
    return code;
}

void ScriptedKeyboard::pause(nanoseconds_t deadline_ns) {
    clock_.set_ns(std::max(clock_.now_ns(), deadline_ns));
}

}  // namespace korval
