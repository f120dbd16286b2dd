// Keys whose bytes straddle a countdown step of the real korval on a pty:
// every split of Delete, F5, Page Down, the keypad's and Alt's forms a few
// milliseconds either side of a step's deadline, and keys paced as a serial
// line at 1200 and 9600 baud sends them, at start offsets all around it.
// None of them may boot an item: korval still counts when the test ends it,
// and no KV.BAT is written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "support/pty_process.h"
#include "support/scratch_folder.h"
#include "support/test_files.h"

namespace korval::pty {
namespace {

using testing::now_ns;
using testing::PtyOptions;
using testing::PtyProcess;

constexpr nanoseconds_t ms = 1'000'000;
constexpr long step_ticks = 18;

// The bytes of a key and when each part is written, from a step's deadline.
struct Write {
    nanoseconds_t offset_ns;
    std::string bytes;
};
using KeyCase = std::vector<Write>;

// The cases of one key: each at the deadline of the step that shows then,
// in as many runs of korval as they need.
struct KeyCases {
    std::string name;
    std::vector<KeyCase> cases;
};

void PrintTo(const KeyCases& key, std::ostream* out) {
    *out << key.name;
}

// The keys, as a VT220-class terminal sends them.  Cut after ESC [ each
// typed a digit once, and the digit booted its item.
struct Key {
    const char* name;
    std::string bytes;
    int paced_offsets;  // start offsets paced at each speed (0: none)
};
const Key keys[] = {
    {"delete", "\x1b[3~", 18},
    {"f5", "\x1b[15~", 9},
    {"page_down", "\x1b[6~", 9},
    {"keypad_down_numlock_off", "\x1bOr", 0},
    {"keypad_page_down_numlock_off", "\x1bOs", 0},
    {"alt_1", "\0331", 0},
    {"alt_2", "\0332", 0},
    {"eight_bit_delete", "\2333~", 0},
};

// Every split: the bytes before it 4 ms before the deadline, the rest 4 ms
// after.
KeyCases split_cases(const Key& key) {
    KeyCases split{std::string("split_") + key.name, {}};
    for (std::size_t at = 1; at < key.bytes.size(); ++at)
        split.cases.push_back({{-4 * ms, key.bytes.substr(0, at)}, {4 * ms, key.bytes.substr(at)}});
    return split;
}

// Ten bits a byte; start offsets from the key ending 3 ms before the
// deadline to it starting 3 ms after.
KeyCases paced_cases(const Key& key, long baud) {
    KeyCases paced{"baud_" + std::to_string(baud) + "_" + key.name, {}};
    nanoseconds_t byte_ns = 10 * 1'000'000'000LL / baud;
    auto last_byte = static_cast<nanoseconds_t>(key.bytes.size() - 1) * byte_ns;
    nanoseconds_t earliest = -last_byte - 3 * ms, latest = 3 * ms;
    for (int i = 0; i < key.paced_offsets; ++i) {
        nanoseconds_t start = earliest + (latest - earliest) * i / (key.paced_offsets - 1);
        KeyCase bytes;
        for (std::size_t b = 0; b < key.bytes.size(); ++b)
            bytes.push_back(
                {start + static_cast<nanoseconds_t>(b) * byte_ns, key.bytes.substr(b, 1)});
        paced.cases.push_back(bytes);
    }
    return paced;
}

std::vector<KeyCases> all_cases() {
    std::vector<KeyCases> all;
    for (const Key& key : keys) all.push_back(split_cases(key));
    for (long baud : {1200L, 9600L})
        for (const Key& key : keys)
            if (key.paced_offsets > 0) all.push_back(paced_cases(key, baud));
    return all;
}

// The countdown's number as drawn last, in what korval wrote after the
// text found last: after its first frame korval prints no character but
// the count's digits, and the last one printed is the number's (each step
// changes it).  `read_ns` is set to when it was read; both are left as they
// are when no digit came.
void count_shown(const PtyProcess& korval, int& count, nanoseconds_t& read_ns) {
    const std::string& output = korval.output();
    std::size_t last_digit = std::string::npos;
    for (std::size_t i = korval.found_end(); i < output.size(); ++i) {
        char c = output[i];
        if (c == '\033' && i + 1 < output.size()) {
            // Skipped: a control sequence up to its final byte, a character
            // set's designation, or ESC and one byte.
            char kind = output[++i];
            if (kind == '[') {
                while (i + 1 < output.size() && !(output[i + 1] >= 0x40 && output[i + 1] <= 0x7E))
                    ++i;
                ++i;
            } else if (kind == '(' || kind == ')') {
                ++i;
            }
        } else if (c >= '0' && c <= '9') {
            last_digit = i;
        }
    }
    if (last_digit == std::string::npos) return;
    count = output[last_digit] - '0';
    read_ns = korval.read_ns(last_digit);
}

// One run of korval, from the second step of its countdown (which starts
// at the first one's deadline, on a tick) until the count has little left.
class CountdownRun {
   public:
    CountdownRun() {
        testing::write_file(folder_.file("KORVAL.INI"), testing::golden_three_items);
        PtyOptions options;
        options.folder = folder_.path();
        korval_ = std::make_unique<PtyProcess>(std::vector<std::string>{KORVAL_BINARY}, options);
        step_read_ns_ = korval_->wait_for("09", 15'000 * ms);
    }

    bool counting() const { return step_read_ns_ > 0; }
    // Another case fits: it takes one step, or two when it comes whole
    // after the deadline.
    bool has_room() const { return shown_ > 2; }

    // Writes the case's bytes around the deadline of the step shown now,
    // and waits for the step it may take.  False when korval ended.
    bool run(const KeyCase& key) {
        // The wait counts from the tick the step's number was shown in.
        nanoseconds_t deadline = tick_start(tick_at(step_read_ns_) + step_ticks);
        for (const Write& write : key) korval_->type_at(deadline + write.offset_ns, write.bytes);
        korval_->read_until_ns(deadline + 150 * ms);
        count_shown(*korval_, shown_, step_read_ns_);
        return korval_->running();
    }

    // Ends korval as a signal does, and checks that no key booted an item.
    void end() {
        int status = korval_->end_with(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM)
            << "status " << status << "; KV.BAT: " << batch_file();
        EXPECT_FALSE(testing::file_exists(folder_.file("KV.BAT"))) << batch_file();
    }

    std::string batch_file() const {
        std::string path = folder_.file("KV.BAT");
        return testing::file_exists(path) ? testing::read_file(path) : "(none)";
    }

   private:
    testing::TempFolder folder_;
    std::unique_ptr<PtyProcess> korval_;
    nanoseconds_t step_read_ns_ = -1;
    int shown_ = 9;
};

class PacedKeys : public ::testing::TestWithParam<KeyCases> {};

TEST_P(PacedKeys, NoKeyCutByAStepBootsAnItem) {
    const std::vector<KeyCase>& cases = GetParam().cases;
    std::size_t next = 0;
    while (next < cases.size()) {
        CountdownRun countdown;
        ASSERT_TRUE(countdown.counting()) << "no countdown";
        for (; next < cases.size() && countdown.has_room(); ++next) {
            SCOPED_TRACE("case " + std::to_string(next + 1));
            if (!countdown.run(cases[next])) break;
        }
        countdown.end();
        if (::testing::Test::HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, PacedKeys, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korval::pty
