// The countdown over scripted keys and the fake clock: what it returns,
// what the two boxes show at the end and when it returns.
#include <string>
#include <vector>

#include "menu/korval.h"
#include "menu/menu.h"
#include "menu_test_support.h"

namespace korval::testing {
namespace {

struct Stroke {
    int code;
    long at_tick;  // -1: typed when the countdown next waits
};

struct CountdownCase {
    const char* name;
    long start_tick;
    std::vector<Stroke> keys;
    int result;
    const char* shown;  // in both boxes when it returns
    long end_tick;
};

// One key a tick from `first_tick` on; with -1 each typed at the next wait.
std::vector<Stroke> typed(const std::string& keys, long first_tick = -1) {
    std::vector<Stroke> strokes;
    for (std::size_t i = 0; i < keys.size(); ++i)
        strokes.push_back({keys[i], first_tick < 0 ? -1 : first_tick + static_cast<long>(i)});
    return strokes;
}

class Countdown : public MenuTest, public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(Countdown, PicksASlotAndStopsWhereTheCountStands) {
    const CountdownCase& c = GetParam();
    items = 1;
    draw_box();
    clock.set_tick(c.start_tick);
    for (const Stroke& key : c.keys) keyboard.key(key.code, key.at_tick);
    EXPECT_EQ(countdown(), c.result);
    EXPECT_EQ(screen().text(3, 3, 3, 4), std::string(c.shown) + "\n");
    EXPECT_EQ(screen().text(3, 75, 3, 76), std::string(c.shown) + "\n");
    EXPECT_EQ(screen().attrs(screen_legend(), 3, 3, 3, 4), "rr\n");
    EXPECT_EQ(screen().attrs(screen_legend(), 3, 75, 3, 76), "rr\n");
    EXPECT_EQ(clock.ticks(), c.end_tick);
    EXPECT_EQ(kit.active_handle(), window_3);
}

// The k-th step shows 11 - k and lasts 18 ticks: "07" shows from tick 54 to 72.
INSTANTIATE_TEST_SUITE_P(
    Keys, Countdown,
    ::testing::Values(
        CountdownCase{"no_key_runs_out_on_slot_1", 0, {}, 1, "01", 180},
        CountdownCase{"enter_while_07_shows", 0, {{13, 60}}, 1, "07", 60},
        CountdownCase{"digit_in_the_last_step", 0, {{'3', 175}}, 3, "01", 175},
        CountdownCase{"zero_is_slot_0", 0, {{'0', 1}}, 0, "10", 1},
        CountdownCase{"nine_is_passed_on_unchecked", 0, {{'9', 20}}, 9, "09", 20},
        CountdownCase{"arrow_key_steps_down_once", 0, {{0, 5}, {'5', 20}}, 5, "09", 20},
        CountdownCase{"ten_letters_run_the_count_out", 0, typed("abcdefghij"), 1, "01", 0},
        CountdownCase{"nine_letters_then_a_digit", 0, typed("abcdefghi2", 1), 2, "01", 10},
        CountdownCase{"typeahead_is_discarded", 100, {{'4', 90}}, 1, "01", 280},
        CountdownCase{"typeahead_then_a_key_in_time", 100, {{'4', 90}, {'6', 101}}, 6, "10", 101}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korval::testing
