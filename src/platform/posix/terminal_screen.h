// The ncursesw terminal's screen: shows the kit's 80 x 25 grid (centred in
// a larger terminal, clipped in a smaller one) and leaves the terminal as it
// found it on every way out.  terminal_setup.cpp takes the terminal and
// gives it back, terminal_render.cpp draws, terminal_keys.cpp reads keys.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "screen/kit.h"

// After the system headers: curses.h defines macros (timeout, clear) that
// would clash with them.  Included after every other header by its users.
#include <curses.h>

namespace korval {

// How one attribute byte looks on this terminal.
struct Look {
    attr_t attrs = A_NORMAL;
    short pair = 0;
};

class TerminalScreen : public Display {
   public:
    ~TerminalScreen() override;

    // Starts curses on standard input and output.  False (and the terminal
    // untouched) when it cannot be used.
    bool open();

    void present(const Frame& frame) override;
    // The terminal's bell (or its flash, where it has no bell).
    void beep() override;

    // The terminal changed size (SIGWINCH): shows the last grid again,
    // placed anew.
    void resized();

    // Gives the terminal back its modes (echo, cooked input, cursor shown,
    // keypad off).  The last screen stays; a cleared one is left with the
    // cursor at its top, as a cleared terminal has it.  Idempotent.
    void restore();

    // Puts the cursor on a cleared row of its own below the last screen
    // (scrolling it up a row where the screen is full), so that a line
    // written next stands alone.  Only once the terminal is given back.
    void open_a_row_below();

   private:
    // newterm has already queued the switch to the alternate screen.  An
    // endwin sends it at once together with the switch back, and the first
    // refresh takes the screen up again; both capabilities are blanked in
    // between, so that neither that refresh nor a later endwin switches.
    // Leaving the screen once also lets ncurses batch its output: until a
    // screen has been left and taken up again it flushes at every cursor
    // move, which sends a frame out a row per write.
    static void stay_on_main_screen();

    // What restore sends to give the terminal back: attributes reset,
    // cursor shown, keypad off; padding ("$<5>", which tputs turns into
    // delays) left out.
    std::string leaving_bytes() const;

    // Shows the kit's last frame again, on a cleared terminal.
    void redraw();

    // The keypad is put in application mode, where its keys send escape
    // sequences the keys' decoder knows (ESC O M for Enter, ESC O p to y
    // for the digits) instead of bytes that depend on the terminal (tmux
    // sends LF for keypad Enter in numeric mode).  The terminal
    // description's switch where it has one (smkx, rmkx); a VT100-like
    // terminal without one (linux, vt220) is sent DECKPAM and DECKPNM.
    void choose_keypad_switch();

    void start_colours();

    void place_grid();

    // Cells side by side on a row are gathered into a run and added with
    // one call, which copies them into curses' window as they are: adding
    // them one by one costs a cursor move and curses' checks of each
    // character, a quarter of the start's instructions.  Unicode locales
    // only; without Unicode each cell is a single chtype.
    void put(int row, int col, Cell cell);
    void add_to_run(wchar_t glyph, const Look& look);
    // Adds the run, and leaves curses' cursor past it, as adding the cells
    // one by one would: where it rests decides the cursor move that ends
    // a frame.
    void put_run();

    // A blank in attribute 7 is what a screen clear leaves: it shows in the
    // terminal's own colours.  Everything else in its CGA colours.
    Look look_of(Cell cell);

    Look make_look(unsigned char attr);

    // Colour pairs are made as they are first needed; when the terminal
    // runs out of them the default pair stands in.
    short pair_for(short fg, short bg);

    void place_cursor();

    SCREEN* screen_ = nullptr;
    std::string keypad_on_, keypad_off_;
    bool restored_ = false;
    bool row_opened_ = false;
    bool unicode_ = false;
    int colours_ = 0;
    int top_ = 0, left_ = 0;    // where grid row 0, column 0 is shown
    bool blank_shown_ = false;  // the last frame was a cleared screen
    // Output can lag behind the writes (a serial line): a frame is waited
    // out before the wait that follows it starts.  A pseudo-terminal hands
    // its output on at once.
    bool output_lags_ = true;
    CursorState cursor_;
    int cursor_shown_ = -1;
    Look looks_[256];
    bool looks_known_[256] = {};
    std::map<int, short> pairs_;
    std::vector<cchar_t> run_;
    int run_row_ = 0, run_col_ = 0, run_end_ = 0;  // run_end_: the column past it
    int next_pair_ = 1;
};

// True when `s` is a capability the terminal has (tigetstr's result).
bool is_capability(const char* s);

}  // namespace korval
