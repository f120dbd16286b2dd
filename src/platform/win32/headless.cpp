// The headless backend on Windows: keys are bytes from standard input (a
// pipe or a file), nothing is drawn, and once the input ends every wait
// runs to its deadline.
//
// A pipe cannot be waited on with a time-out, so a thread of its own reads
// standard input a byte at a time and signals an event for each byte; the
// key waits wait on that event.
#include <mutex>
#include <thread>

#include "platform/backend_parts.h"
#include "platform/win32/platform.h"
#include "screen/keys.h"

namespace korval {

namespace {

// Reads standard input a byte at a time until it ends, reading the next
// byte only once the last one was taken, so that input after the last key
// used stays for whoever reads standard input next.  `arrived` is
// signalled after each byte and at the end.
class InputReader {
   public:
    InputReader()
        : arrived_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          taken_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        if (!arrived_ || !taken_ || input == nullptr || input == INVALID_HANDLE_VALUE) {
            ended_ = true;
            return;
        }
        // Never joined: the process ends with the thread still reading.
        std::thread([this, input] { read_until_end(input); }).detach();
    }

    HANDLE arrived() const { return arrived_; }

    // The byte read, or -1 (`ended` then tells whether more can come).
    int take(bool& ended) {
        std::lock_guard<std::mutex> hold(lock_);
        ended = ended_;
        int byte = pending_;
        if (byte >= 0) {
            pending_ = -1;
            SetEvent(taken_);
        }
        return byte;
    }

   private:
    void read_until_end(HANDLE input) {
        for (;;) {
            unsigned char byte;
            DWORD read = 0;
            bool got = ReadFile(input, &byte, 1, &read, nullptr) && read == 1;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (got)
                    pending_ = byte;
                else
                    ended_ = true;
            }
            SetEvent(arrived_);
            if (!got) return;
            WaitForSingleObject(taken_, INFINITE);
        }
    }

    HANDLE arrived_, taken_;
    std::mutex lock_;
    int pending_ = -1;
    bool ended_ = false;
};

void nothing_to_restore() {}

class HeadlessKeyboard : public Keyboard {
   public:
    explicit HeadlessKeyboard(Clock& clock)
        : clock_(clock), keys_(locale_charset(), KeyStream::Source::pipe, no_deadline) {}

    // A pipe has no stale typing: everything in it was meant as keys.
    void discard_typeahead() override {}

    int read_key(nanoseconds_t deadline_ns) override {
        for (;;) {
            end_run_on_control_event(nothing_to_restore);
            bool ended = false;
            int byte = reader_.take(ended);
            if (byte >= 0) {
                char taken = static_cast<char>(byte);
                keys_.add(std::string_view(&taken, 1), clock_.now_ns());
            }
            if (ended) keys_.end_input();
            int key = keys_.take(clock_.now_ns());
            if (key >= 0) return key;
            if (byte >= 0) continue;
            if (ended) return wait_out(deadline_ns, clock_, nothing_to_restore);
            if (wait_for_input(reader_.arrived(), deadline_ns, clock_) == Wakeup::deadline)
                return key_timeout;
        }
    }

    void pause(nanoseconds_t deadline_ns) override {
        sleep_until(deadline_ns, clock_, nothing_to_restore);
    }

   private:
    Clock& clock_;
    InputReader reader_;
    KeyStream keys_;
};

}  // namespace

std::unique_ptr<Backend> open_headless_backend() {
    return std::make_unique<HeadlessBackend<MonotonicClock, HeadlessKeyboard>>();
}

}  // namespace korval
