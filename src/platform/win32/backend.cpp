// Choosing the backend on Windows, the real clock, and the console's
// control events: a handler that only records, and an event that wakes the
// one blocking wait.
#include "screen/backend.h"

#include "platform/win32/platform.h"

namespace korval {

namespace {

HANDLE wake_event = nullptr;
volatile LONG caught_exit_code = 0;
volatile LONG events_held = 0;  // see hold_exit_signals

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI record_control_event(DWORD event) {
    LONG code = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 129;
    if (!events_held) {
        InterlockedCompareExchange(&caught_exit_code, code, 0);
        SetEvent(wake_event);
    }
    // Ctrl-C and Ctrl-Break are handled once recorded.  After a close, a
    // log-off or a shut-down the system ends the process as soon as the
    // handler returns: give the waiting run time to restore the console.
    if (code == 129) Sleep(4000);
    return TRUE;
}

// The time left as WaitForMultipleObjects takes it, rounded up so that a
// wait never ends before its deadline.
DWORD wait_timeout_ms(nanoseconds_t deadline_ns, nanoseconds_t now_ns) {
    if (deadline_ns == no_deadline) return INFINITE;
    if (now_ns >= deadline_ns) return 0;
    nanoseconds_t ms = (deadline_ns - now_ns + 999999) / 1000000;
    return ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
}

}  // namespace

nanoseconds_t MonotonicClock::now_ns() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<nanoseconds_t>(static_cast<__int128>(count.QuadPart) * 1000000000 /
                                      frequency);
}

void catch_control_events() {
    if (wake_event != nullptr) return;
    wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (wake_event != nullptr) SetConsoleCtrlHandler(record_control_event, TRUE);
}

int control_exit_code() {
    return static_cast<int>(caught_exit_code);
}

void exit_for_control_event(int code) {
    ExitProcess(static_cast<UINT>(code));
}

Wakeup wait_for_input(HANDLE input, nanoseconds_t deadline_ns, Clock& clock) {
    // Input already waiting counts even when the deadline has passed.
    for (;;) {
        HANDLE handles[2];
        DWORD count = 0;
        if (wake_event != nullptr) handles[count++] = wake_event;
        if (input != nullptr) handles[count++] = input;
        DWORD timeout = wait_timeout_ms(deadline_ns, clock.now_ns());
        DWORD woken = WAIT_TIMEOUT;
        if (count > 0)
            woken = WaitForMultipleObjects(count, handles, FALSE, timeout);
        else
            Sleep(timeout);
        if (woken < WAIT_OBJECT_0 + count) {
            if (handles[woken - WAIT_OBJECT_0] == wake_event) return Wakeup::control;
            return Wakeup::input;
        }
        if (woken == WAIT_FAILED) Sleep(timeout == INFINITE || timeout > 1000 ? 1000 : timeout);
        if (deadline_ns != no_deadline && clock.now_ns() >= deadline_ns) return Wakeup::deadline;
    }
}

void hold_exit_signals() {
    InterlockedExchange(&events_held, 1);
}

void release_terminal() {
    release_console();
}

std::unique_ptr<Backend> open_backend() {
    catch_control_events();
    if (std::unique_ptr<Backend> console = open_console_backend()) return console;
    return open_headless_backend();
}

}  // namespace korval
