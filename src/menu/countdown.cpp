// The countdown: ten steps of just under a second in the two corner boxes.
#include <cstdio>

#include "menu/korval.h"
#include "menu/menu.h"
#include "screen/keys.h"
#include "screen/kit.h"

namespace korval {

namespace {

constexpr int attr_countdown = 28;  // light red on blue
constexpr int step_ticks = 18;

void show_counter(std::int16_t counter) {
    char text[80];
    std::snprintf(text, sizeof text, "%-2.2d", counter);
    wactiv(window_2);
    wcenters(0, attr_countdown, text);
    wactiv(window_3);
    wcenters(0, attr_countdown, text);
}

}  // namespace

std::int16_t countdown() {
    std::int16_t counter = 10;
    for (;;) {
        show_counter(counter);
        std::int16_t keypress = static_cast<std::int16_t>(waitkeyt(step_ticks));
        if (keypress == key_enter) return 1;
        if (keypress >= '0' && keypress <= '9') return static_cast<std::int16_t>(keypress - '0');
        // Any other key, or the step's time ran out.
        --counter;
        if (counter < 1) return 1;
    }
}

}  // namespace korval
