// The waits: for a key with a time-out, and for whole seconds; and the
// keyboard's waits as the kit makes them, drawing the screen anew when the
// display lost it.
#include "screen/keys.h"
#include "screen/kit_parts.h"

namespace korval {

namespace {

bool is_redraw_event(int result) {
    return result == input_resized || result == input_resumed;
}

}  // namespace

int Kit::read_key(nanoseconds_t deadline_ns) {
    for (;;) {
        int result = keyboard_.read_key(deadline_ns);
        if (is_redraw_event(result)) {
            redraw();
            continue;
        }
        if (result == key_redraw) redraw();
        return result;
    }
}

void Kit::pause(nanoseconds_t deadline_ns) {
    while (is_redraw_event(keyboard_.pause(deadline_ns))) redraw();
}

int waitkeyt(int duration) {
    Kit* installed = current_kit();
    if (!installed) {
        report(kit_no_kit);
        return key_timeout;
    }
    Kit& kit = *installed;
    kit.present();
    kit.keyboard().discard_typeahead();
    // Counted from the start of the tick in progress, as the PC's tick
    // counter is: a wait of n ticks lasts between n - 1 and n tick periods.
    nanoseconds_t deadline = tick_start(tick_at(kit.clock().now_ns()) + duration);
    report(kit_ok);
    return kit.read_key(deadline);
}

void sleep(unsigned seconds) {
    Kit* installed = current_kit();
    if (!installed) return;
    Kit& kit = *installed;
    kit.present();
    nanoseconds_t now = kit.clock().now_ns();
    nanoseconds_t span = static_cast<nanoseconds_t>(seconds) * 1000000000LL;
    nanoseconds_t deadline = now > no_deadline - span ? no_deadline : now + span;
    kit.pause(deadline);
}

}  // namespace korval
