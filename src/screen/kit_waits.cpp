// The waits: for a key with a time-out, and for whole seconds.
#include "screen/keys.h"
#include "screen/kit_parts.h"

namespace korval {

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
    return kit.keyboard().read_key(deadline);
}

void sleep(unsigned seconds) {
    Kit* installed = current_kit();
    if (!installed) return;
    Kit& kit = *installed;
    kit.present();
    nanoseconds_t now = kit.clock().now_ns();
    nanoseconds_t span = static_cast<nanoseconds_t>(seconds) * 1000000000LL;
    nanoseconds_t deadline = now > no_deadline - span ? no_deadline : now + span;
    kit.keyboard().pause(deadline);
}

}  // namespace korval
