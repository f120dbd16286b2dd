// The kit composes again, and hands the display, only what the calls may
// have changed since the last present.  Each case runs its steps on a kit
// that presents after every step and compares what its display shows with
// the screen of a new kit that ran the same steps and composes them at
// once: a change the kit failed to note would leave a stale cell.
#include <functional>
#include <string>
#include <vector>

#include "kit_fixture.h"
#include "screen/keys.h"

namespace korval::testing {
namespace {

// What a step works with: the handles of the windows opened so far, in
// order, and the keys of the kit it runs on.
struct StepState {
    std::vector<int> handles;
    ScriptedKeyboard& keys;

    void open(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr) {
        handles.push_back(wopen(srow, scol, erow, ecol, btype, battr, wattr));
    }
    void raise(std::size_t opened) { wactiv(handles.at(opened)); }
};

using Step = std::function<void(StepState&)>;

struct ChangeCase {
    const char* name;
    std::vector<Step> steps;
};

// The cells where `got` differs from `want`, one line each; empty when none.
std::string differences(const Grid& got, const Grid& want) {
    std::string out;
    for (int row = 0; row < screen_rows; ++row) {
        for (int col = 0; col < screen_cols; ++col) {
            const Cell& g = got.cells[row][col];
            const Cell& w = want.cells[row][col];
            if (g == w) continue;
            out += std::to_string(row) + "," + std::to_string(col) + ": " + std::to_string(g.ch) +
                   "/" + std::to_string(g.attr) + " instead of " + std::to_string(w.ch) + "/" +
                   std::to_string(w.attr) + "\n";
        }
    }
    return out;
}

// The screen of a new kit after the first `count` steps: a new kit
// composes its whole screen the first time.
Grid composed_at_once(const std::vector<Step>& steps, std::size_t count) {
    FakeClock clock;
    ScriptedKeyboard keys{clock};
    Kit fresh(keys, clock);
    KitScope scope(fresh);
    fresh.set_text_encoding(text::Encoding::utf8);
    StepState run{{}, keys};
    for (std::size_t i = 0; i < count; ++i) steps[i](run);
    return fresh.screen();
}

class KitChangesTest : public KitTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(KitChangesTest, DisplayShowsWhatTheStackComposesAtOnce) {
    const std::vector<Step>& steps = GetParam().steps;
    kit.set_text_encoding(text::Encoding::utf8);
    StepState run{{}, keys};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("after step " + std::to_string(i + 1));
        steps[i](run);
        // Looking at the screen between presents must not lose what the
        // next present hands.
        if (i % 2 == 1) kit.screen();
        kit.present();
        Grid want = composed_at_once(steps, i + 1);
        EXPECT_EQ(differences(display.last_grid, want), "");
        EXPECT_EQ(differences(kit.screen(), want), "");
        EXPECT_EQ(display.last_blank, differences(want, Grid{}).empty());
    }
    ASSERT_TRUE(kit.redraw());
    EXPECT_EQ(display.last_changes.size(), static_cast<std::size_t>(screen_rows * screen_cols));
    EXPECT_EQ(differences(display.last_grid, composed_at_once(steps, steps.size())), "");
}

// Two overlapping windows, the lower one shadowed onto the upper.
void open_two_overlapping(StepState& r) {
    r.open(2, 2, 10, 30, box_double, 31, 31);
    wputs("alpha alpha alpha alpha alpha alpha");
    wshadow(8);
    r.open(5, 20, 14, 50, box_single, 30, 28);
    wputs("beta");
}

const char* const wide_text = "日本語日本語日本語日本語";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, KitChangesTest,
    ::testing::Values(
        ChangeCase{"raise_written_window", {
            open_two_overlapping,
            [](StepState& r) { r.raise(0); },
            [](StepState&) { wputs("\nunder the other window's place"); },
            [](StepState& r) { r.raise(1); },
            [](StepState&) { wshadow(7); },
            [](StepState& r) { r.raise(0); },
            [](StepState&) { wclose(); },
            [](StepState&) { wclose(); }}},
        ChangeCase{"close_over_changed_text", {
            [](StepState& r) { r.open(0, 0, 24, 79, box_none, 17, 31); },
            [](StepState&) { wfill(1, 0, 23, 79, 178, 31); },
            open_two_overlapping,
            [](StepState& r) { r.raise(1); },
            [](StepState&) { wcclear(30); },
            [](StepState& r) { r.raise(2); },
            [](StepState&) { wclose(); },
            [](StepState&) { wclose(); }}},
        ChangeCase{"countdown_steps", {
            [](StepState& r) {
                r.open(0, 0, 24, 79, box_none, 17, 31);
                r.open(2, 2, 4, 5, box_single, 30, 28);
                r.open(2, 74, 4, 77, box_single, 30, 28);
                r.open(2, 10, 4, 69, box_double, 27, 31);
            },
            [](StepState& r) { r.raise(1); wcenters(0, 28, "10"); r.raise(2); wcenters(0, 28, "10"); },
            [](StepState& r) { r.raise(1); wcenters(0, 28, "09"); r.raise(2); wcenters(0, 28, "09"); },
            [](StepState& r) { r.raise(3); wtitle("Make A Selection", title_centre, 30); },
            [](StepState& r) { r.raise(1); wcenters(0, 28, "08"); r.raise(2); wcenters(0, 28, "08"); }}},
        ChangeCase{"scrolls", {
            [](StepState& r) { r.open(3, 3, 8, 20, box_single, 30, 28); wshadow(8); },
            [](StepState&) { wputs("one\ntwo\nthree\nfour"); },
            [](StepState&) { wputs("\nfive\nsix\nseven, wrapping at the edge"); },
            [](StepState& r) { r.open(-2, 70, 2, 85, box_double, 30, 31); },
            [](StepState&) { wputs("a\nb\nc\nd\ne\nf"); },
            [](StepState&) { wclose(); }}},
        ChangeCase{"titles_and_messages", {
            [](StepState& r) { r.open(4, 4, 12, 40, box_double, 30, 28); },
            [](StepState&) { wtitle("a long title of the window", title_left, 31); },
            [](StepState&) { wtitle("short", title_centre, 27); },
            [](StepState&) { wtitle("right", title_right, 30); },
            [](StepState&) { wmessage("message off the edge", 1, -5, 31); },
            [](StepState&) { wmessage(wide_text, 0, 30, 31); },
            [](StepState&) { wclose(); }}},
        ChangeCase{"shadows", {
            [](StepState& r) { r.open(1, 1, 20, 60, box_single, 30, 31); wputs("text under shadows"); },
            [](StepState& r) { r.open(0, 5, 4, 30, box_double, 30, 28); },
            [](StepState&) { wshadow(8); },
            [](StepState&) { wshadow(112); },
            [](StepState& r) { r.open(22, 70, 24, 79, box_single, 30, 28); wshadow(8); },
            [](StepState& r) { r.raise(0); },
            [](StepState& r) { r.raise(1); wclose(); },
            [](StepState&) { wclose(); }}},
        ChangeCase{"wide_characters_at_edges", {
            [](StepState& r) { r.open(2, 0, 6, 40, box_none, 7, 31); wputs(wide_text); },
            [](StepState& r) { r.open(1, 5, 8, 12, box_single, 30, 28); },  // edges on a lead and a tail
            [](StepState& r) { r.open(0, 6, 3, 8, box_none, 30, 28); },
            [](StepState&) { wclose(); },
            [](StepState& r) { r.raise(0); },
            [](StepState& r) { r.raise(1); wshadow(8); },
            [](StepState&) { wclose(); },
            [](StepState& r) { r.open(10, 73, 12, 90, box_none, 7, 31); wputs(wide_text); },
            [](StepState&) { wputs("\n"); wputs(wide_text); },
            [](StepState&) { wclose(); }}},
        ChangeCase{"screen_clears", {
            open_two_overlapping,
            [](StepState&) { clrscrn(); },
            [](StepState&) { wputs(" written while hidden"); },
            [](StepState& r) { r.open(8, 8, 12, 40, box_single, 30, 28); wputs("after the clear"); },
            [](StepState& r) { r.raise(0); },
            [](StepState&) { wclose(); },
            [](StepState&) { wclose(); },
            [](StepState&) { clrscr(); },
            [](StepState& r) { r.raise(1); }}},
        ChangeCase{"fills_and_clears", {
            [](StepState& r) { r.open(-3, -3, 10, 30, box_double, 30, 28); },
            [](StepState&) { wfill(-5, -5, 100, 100, 178, 31); },
            [](StepState&) { wfill(2, 2, 4, 10, 'x', 27); },
            [](StepState&) { wcclear(112); },
            [](StepState&) { wfill(5, 5, 5, 5, '*', 31); }}},
        ChangeCase{"line_input", {
            [](StepState& r) { r.open(5, 5, 7, 12, box_none, 7, 31); },
            [](StepState& r) {
                r.keys.type("abcdefghijklmnopqrstuvw");
                r.keys.key(key_backspace);
                r.keys.key(key_backspace);
                r.keys.key(key_enter);
                char line[40];
                wgetns(line, 39);
            },
            [](StepState& r) {
                r.keys.type("xyz");
                r.keys.key(key_esc);
                char line[40];
                wgetns(line, 39);
            }}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A countdown step changes the two digits in each corner box: the display
// is handed those cells and no other.
TEST_F(KitTest, CountdownStepHandsOnlyTheDigitsThatChanged) {
    wopen(0, 0, 24, 79, box_none, 17, 31);
    wfill(1, 0, 23, 79, 178, 31);
    int left = wopen(2, 2, 4, 5, box_single, 30, 28);
    int right = wopen(2, 74, 4, 77, box_single, 30, 28);
    wopen(2, 10, 4, 69, box_double, 27, 31);
    auto step = [&](const char* counter) {
        wactiv(left);
        wcenters(0, 28, counter);
        wactiv(right);
        wcenters(0, 28, counter);
        kit.present();
        std::vector<std::pair<int, int>> places;
        for (const CellChange& change : display.last_changes)
            places.emplace_back(change.row, change.col);
        return places;
    };
    step("10");
    using Places = std::vector<std::pair<int, int>>;
    EXPECT_EQ(step("09"), (Places{{3, 3}, {3, 4}, {3, 75}, {3, 76}}));
    EXPECT_EQ(step("08"), (Places{{3, 4}, {3, 76}}));
    EXPECT_EQ(step("08"), Places{});
    EXPECT_EQ(display.last_grid.text(3, 0, 3, 79), kit.screen().text(3, 0, 3, 79));
}

}  // namespace
}  // namespace korval::testing
