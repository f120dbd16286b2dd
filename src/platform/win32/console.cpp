// The Win32 console: shows the kit's 80 x 25 grid (centred in a larger
// console window, clipped in a smaller one), reads keys, and gives the
// console back as it found it on every way out.
//
// The kit hands over only the cells that changed; each run of them side by
// side is written with one WriteConsoleOutputW.  The console's
// attribute layout is the PC's (foreground bits 0-3, background bits 4-6);
// its bit 7 is a bright background, not blink, so it is dropped, as a
// terminal without blink shows the blinking colours steady.  What the
// program shows last (a cleared screen, or the menu after a failed
// hand-off) stays in the console.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/backend_parts.h"
#include "platform/win32/keys.h"
#include "platform/win32/platform.h"
#include "screen/keys.h"

namespace korval {

namespace {

constexpr unsigned char blank_attribute = 7;

// The part of the screen buffer the console window shows.
struct Area {
    SHORT top = 0, left = 0, rows = 0, cols = 0;
};

class ConsoleScreen : public Display {
   public:
    ConsoleScreen()
        : input_(GetStdHandle(STD_INPUT_HANDLE)), output_(GetStdHandle(STD_OUTPUT_HANDLE)) {}
    ~ConsoleScreen() override { restore(); }

    HANDLE input() const { return input_; }

    // Takes the console: keys raw (no line editing, no echo, Ctrl-C as a
    // key, as the Linux build's raw terminal has it), size changes reported,
    // the window cleared in the console's own colours.  False (and the
    // console untouched) when standard input or output is not a console.
    bool open() {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleMode(input_, &saved_input_mode_) ||
            !GetConsoleMode(output_, &saved_output_mode_) ||
            !GetConsoleScreenBufferInfo(output_, &info) ||
            !GetConsoleCursorInfo(output_, &saved_cursor_))
            return false;
        saved_attributes_ = info.wAttributes;
        DWORD kept = saved_input_mode_ &
                     (ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE);
        if (!SetConsoleMode(input_, ENABLE_WINDOW_INPUT | kept)) return false;
        take_keys_from_now_on();
        opened_ = true;
        place_grid();
        clear_window();
        return true;
    }

    void present(const Frame& frame) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (restored_) return;
        write_runs(frame.changes);
        presented_ = true;
        blank_shown_ = frame.blank;
        cursor_ = frame.cursor;
        place_cursor();
    }

    // The system's default sound, as a console's bell plays it.
    void beep() override { MessageBeep(MB_OK); }

    // The screen buffer changed size: the grid is placed anew, for the kit
    // to draw.
    void resized() {
        std::lock_guard<std::mutex> hold(lock_);
        if (!restored_) place_grid();
    }

    // The window cleared, for the frame of every cell that follows.
    void start_afresh() override {
        std::lock_guard<std::mutex> hold(lock_);
        if (!restored_) clear_window();
    }

    // Gives the console back its modes and cursor.  The last screen stays;
    // a cleared one is left with the cursor at the window's top, as a
    // cleared console has it, any other with the cursor on the window's
    // last row, below what the program showed.  Idempotent.
    void restore() {
        std::lock_guard<std::mutex> hold(lock_);
        if (!opened_ || restored_) return;
        restored_ = true;
        place_grid();
        bool blank = !presented_ || blank_shown_;
        if (blank) clear_window();
        COORD home = {area_.left, static_cast<SHORT>(area_.top + (blank ? 0 : area_.rows - 1))};
        SetConsoleCursorPosition(output_, home);
        SetConsoleCursorInfo(output_, &saved_cursor_);
        SetConsoleTextAttribute(output_, saved_attributes_);
        SetConsoleMode(output_, saved_output_mode_);
        SetConsoleMode(input_, saved_input_mode_);
    }

    // Puts the cursor on a cleared row of its own below the last screen
    // (scrolling the buffer up a row where the screen fills it), so that a
    // line written next stands alone.  Only once the console is given back.
    void open_a_row_below() {
        std::lock_guard<std::mutex> hold(lock_);
        if (!restored_ || row_opened_) return;
        row_opened_ = true;
        if (!presented_ || blank_shown_) return;
        DWORD written = 0;
        WriteConsoleW(output_, L"\r\n", 2, &written, nullptr);
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(output_, &info)) return;
        COORD start = {0, info.dwCursorPosition.Y};
        auto width = static_cast<DWORD>(info.dwSize.X);
        FillConsoleOutputCharacterW(output_, L' ', width, start, &written);
        FillConsoleOutputAttribute(output_, saved_attributes_, width, start, &written);
        SetConsoleCursorPosition(output_, start);
    }

   private:
    // A wait on the input that returns at once.  On Windows it does
    // nothing.  wine's console in a terminal leaves the terminal in its line
    // mode until a program first waits for input, and there a key typed
    // while the first screen is drawn would be echoed onto it by the
    // terminal and held until a newline: from here on it reaches the
    // program as a key.
    void take_keys_from_now_on() { WaitForSingleObject(input_, 0); }

    void place_grid() {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(output_, &info)) return;
        const SMALL_RECT& window = info.srWindow;
        area_ = {window.Top, window.Left, static_cast<SHORT>(window.Bottom - window.Top + 1),
                 static_cast<SHORT>(window.Right - window.Left + 1)};
        top_ = area_.top + (area_.rows > screen_rows ? (area_.rows - screen_rows) / 2 : 0);
        left_ = area_.left + (area_.cols > screen_cols ? (area_.cols - screen_cols) / 2 : 0);
    }

    // The window in the console's own colours, as a screen clear leaves it.
    void clear_window() {
        for (SHORT row = 0; row < area_.rows; ++row) {
            COORD start = {area_.left, static_cast<SHORT>(area_.top + row)};
            DWORD done = 0;
            FillConsoleOutputCharacterW(output_, L' ', static_cast<DWORD>(area_.cols), start,
                                        &done);
            FillConsoleOutputAttribute(output_, saved_attributes_, static_cast<DWORD>(area_.cols),
                                       start, &done);
        }
    }

    // Writes each run of changes to side-by-side cells of a row that the
    // window shows with one call.  A wide character's tail is never
    // written: the console draws a wide character over the cell after it,
    // as a terminal does, and a console that keeps a column for each cell
    // written (wine's) would otherwise show the character twice.
    void write_runs(const std::vector<CellChange>& changes) {
        auto tail = [&](std::size_t i) { return changes[i].cell.ch == wide_tail; };
        std::size_t first = 0;
        while (first < changes.size()) {
            if (tail(first)) {
                ++first;
                continue;
            }
            std::size_t end = first + 1;
            while (end < changes.size() && !tail(end) && changes[end].row == changes[first].row &&
                   changes[end].col == changes[end - 1].col + 1)
                ++end;
            write_run(&changes[first], static_cast<int>(end - first));
            first = end;
        }
    }

    // `count` changes to side-by-side cells of one row, cut to the window.
    void write_run(const CellChange* run, int count) {
        int row = run[0].row, from = run[0].col;
        int visible_cols = area_.cols < screen_cols ? area_.cols : screen_cols;
        if (row >= area_.rows || from >= visible_cols) return;  // clipped
        int to = from + count < visible_cols ? from + count : visible_cols;
        CHAR_INFO cells[screen_cols];
        for (int col = from; col < to; ++col)
            cells[col - from] = console_cell(run[col - from].cell);
        COORD size = {static_cast<SHORT>(to - from), 1};
        SMALL_RECT target = {static_cast<SHORT>(left_ + from), static_cast<SHORT>(top_ + row),
                             static_cast<SHORT>(left_ + to - 1), static_cast<SHORT>(top_ + row)};
        WriteConsoleOutputW(output_, cells, size, COORD{0, 0}, &target);
    }

    // A blank in attribute 7 is what a screen clear leaves: it shows in the
    // console's own colours.  Character 0 shows as a blank, as on the PC.  A
    // character beyond UTF-16's single units (an emoji) shows as U+FFFD: a
    // cell holds one unit.
    CHAR_INFO console_cell(Cell cell) const {
        CHAR_INFO out;
        out.Char.UnicodeChar = cell.ch == 0       ? L' '
                               : cell.ch > 0xFFFF ? 0xFFFD
                                                  : static_cast<WCHAR>(cell.ch);
        out.Attributes = cell.ch == ' ' && cell.attr == blank_attribute
                             ? saved_attributes_
                             : static_cast<WORD>(cell.attr & 0x7f);
        return out;
    }

    void place_cursor() {
        int row = cursor_.row, col = cursor_.col;
        bool visible = cursor_.visible && row < area_.rows && col < area_.cols;
        if (visible)
            SetConsoleCursorPosition(
                output_, COORD{static_cast<SHORT>(left_ + col), static_cast<SHORT>(top_ + row)});
        if (visible != cursor_shown_ || !cursor_known_) {
            CONSOLE_CURSOR_INFO shape = saved_cursor_;
            shape.bVisible = visible;
            SetConsoleCursorInfo(output_, &shape);
            cursor_shown_ = visible;
            cursor_known_ = true;
        }
    }

    HANDLE input_, output_;
    // The console as found, given back by restore().
    DWORD saved_input_mode_ = 0, saved_output_mode_ = 0;
    CONSOLE_CURSOR_INFO saved_cursor_ = {};
    WORD saved_attributes_ = blank_attribute;
    // The control handler's thread may restore while the run draws.
    std::mutex lock_;
    bool opened_ = false, restored_ = false, row_opened_ = false;
    Area area_;
    int top_ = 0, left_ = 0;  // where grid row 0, column 0 is shown
    bool presented_ = false;
    bool blank_shown_ = false;  // the last frame was a cleared screen
    CursorState cursor_;
    bool cursor_shown_ = false, cursor_known_ = false;
};

class ConsoleKeyboard : public Keyboard {
   public:
    ConsoleKeyboard(ConsoleScreen& screen, Clock& clock) : screen_(screen), clock_(clock) {}

    // The console gives whole keys: the keys queued are dropped, a resize
    // among them stays to be reported.
    void discard_typeahead() override {
        act_on_control_events();
        take_events();
        bool resized = std::find(keys_.begin(), keys_.end(), input_resized) != keys_.end();
        keys_.clear();
        if (resized) keys_.push_back(input_resized);
    }

    int read_key(nanoseconds_t deadline_ns) override {
        for (;;) {
            act_on_control_events();
            take_events();
            if (!keys_.empty()) {
                int key = keys_.front();
                keys_.pop_front();
                if (key == input_resized) screen_.resized();
                return key;
            }
            if (ended_) return wait_out(deadline_ns, clock_, restore_screen());
            if (wait_for_input(screen_.input(), deadline_ns, clock_) == Wakeup::deadline)
                return key_timeout;
        }
    }

    int pause(nanoseconds_t deadline_ns) override {
        sleep_until(deadline_ns, clock_, restore_screen());
        return key_timeout;
    }

   private:
    // What a control event does before it ends the run.
    struct RestoreScreen {
        ConsoleScreen& screen;
        void operator()() const { screen.restore(); }
    };
    RestoreScreen restore_screen() { return {screen_}; }

    void act_on_control_events() { end_run_on_control_event(restore_screen()); }

    // Reads every input event waiting, without blocking: keys and size
    // changes are queued (a run of size changes as one), the rest (mouse,
    // focus, menus) is dropped.
    void take_events() {
        for (;;) {
            DWORD waiting = 0;
            if (!GetNumberOfConsoleInputEvents(screen_.input(), &waiting)) {
                ended_ = true;
                return;
            }
            if (waiting == 0) return;
            INPUT_RECORD events[64];
            DWORD read = 0;
            if (!ReadConsoleInputW(screen_.input(), events, 64, &read) || read == 0) {
                ended_ = true;
                return;
            }
            for (DWORD i = 0; i < read; ++i) take_event(events[i]);
        }
    }

    void take_event(const INPUT_RECORD& event) {
        if (event.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            if (keys_.empty() || keys_.back() != input_resized) keys_.push_back(input_resized);
            return;
        }
        if (event.EventType != KEY_EVENT) return;
        const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
        int code = surrogates_.join(console_key_code(key));
        if (code < 0) return;
        // A key held down comes as one event with a repeat count.
        for (WORD n = 0; n < (key.wRepeatCount ? key.wRepeatCount : 1); ++n) keys_.push_back(code);
    }

    ConsoleScreen& screen_;
    Clock& clock_;
    std::deque<int> keys_;
    SurrogateJoiner surrogates_;
    bool ended_ = false;
};

using ConsoleBackend = ScreenBackend<MonotonicClock, ConsoleScreen, ConsoleKeyboard>;

}  // namespace

void release_console() {
    ConsoleBackend::finish_open_for_a_line();
}

std::unique_ptr<Backend> open_console_backend() {
    return ConsoleBackend::open_one();
}

}  // namespace korval
