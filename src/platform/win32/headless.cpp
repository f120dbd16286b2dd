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
#include "screen/decoded_input.h"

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

    // A byte can be taken, or the input has ended.
    bool ready() {
        std::lock_guard<std::mutex> hold(lock_);
        return pending_ >= 0 || ended_;
    }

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

// The reader's bytes as a keyboard reads them; a control event ends the
// run.
class ReaderInput : public ByteInput {
   public:
    explicit ReaderInput(Clock& clock) : clock_(clock) {}

    ByteInput::Wakeup wait(nanoseconds_t deadline_ns, bool bytes_too) override {
        for (;;) {
            end_run_on_control_event(nothing_to_restore);
            if (bytes_too && reader_.ready()) return ByteInput::Wakeup::bytes;
            HANDLE arrived = bytes_too ? reader_.arrived() : nullptr;
            if (wait_for_input(arrived, deadline_ns, clock_) == korval::Wakeup::deadline)
                return ByteInput::Wakeup::deadline;
        }
    }

    long read(char* buffer, std::size_t size) override {
        if (size == 0) return 0;
        bool ended = false;
        int byte = reader_.take(ended);
        if (byte < 0) return ended ? -1 : 0;
        buffer[0] = static_cast<char>(byte);
        return 1;
    }

   private:
    Clock& clock_;
    InputReader reader_;
};

class HeadlessKeyboard : public Keyboard {
   public:
    explicit HeadlessKeyboard(Clock& clock)
        : bytes_(clock),
          input_(bytes_, clock, KeyStream(locale_charset(), KeyStream::Source::pipe, no_deadline)) {
    }

    // A pipe has no stale typing: everything in it was meant as keys.
    void discard_typeahead() override {}
    int read_key(nanoseconds_t deadline_ns) override { return input_.read_key(deadline_ns); }
    int pause(nanoseconds_t deadline_ns) override { return input_.pause(deadline_ns); }

   private:
    ReaderInput bytes_;
    DecodedInput input_;
};

}  // namespace

std::unique_ptr<Backend> open_headless_backend() {
    return std::make_unique<HeadlessBackend<MonotonicClock, HeadlessKeyboard>>();
}

}  // namespace korval
