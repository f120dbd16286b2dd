// The terminal's screen: shows the kit's 80 x 25 grid (centred in a larger
// terminal, clipped in a smaller one) and leaves the terminal as it found
// it on every way out.  The terminal's own escape sequences come from its
// terminfo description (ncurses' tinfo); the kit hands over only the cells
// that changed, and each frame is built in one buffer and written at once,
// so the screen keeps no copy of what the terminal shows.
// terminal_setup.cpp takes the terminal and gives it back,
// terminal_render.cpp draws, terminal_keys.cpp reads keys.
#pragma once

#include <termios.h>

#include <string>

#include "platform/posix/terminal_capabilities.h"
#include "screen/kit.h"

namespace korval {

// How one attribute byte looks on this terminal.  A colour of -1 is the
// terminal's own.
struct Look {
    bool bold = false;
    bool blink = false;
    short fg = -1, bg = -1;

    bool operator==(const Look& other) const {
        return bold == other.bold && blink == other.blink && fg == other.fg && bg == other.bg;
    }
};

class TerminalScreen : public Display {
   public:
    ~TerminalScreen() override;

    // Takes standard input and output: raw input, the keypad in the mode
    // that tells its keys apart, Alt sent as ESC where the terminal can.
    // False (and the terminal untouched) when it cannot
    // be used.
    bool open();

    void present(const Frame& frame) override;
    // The terminal's bell (or its flash, where it has no bell).
    void beep() override;

    // The terminal changed size (SIGWINCH), or the process was continued
    // after a stop: the grid is placed anew, for the kit to draw.
    void resized();
    // The terminal cleared and its state forgotten, for the frame of every
    // cell that follows.
    void start_afresh() override;

    // Gives the terminal back its modes (echo, cooked input, cursor shown,
    // keypad off).  The last screen stays, with the cursor at the start of
    // the terminal's last row; a cleared one is left with the cursor at its
    // top, as a cleared terminal has it.  Idempotent.
    void restore();

    // Puts the cursor on a cleared row of its own below the last screen
    // (scrolling it up a row where the screen is full), so that a line
    // written next stands alone.  Only once the terminal is given back.
    void open_a_row_below();

   private:
    // What restore sends to give the terminal back: attributes reset,
    // cursor shown, keypad in numeric mode, Alt as the terminal had it.
    std::string leaving_bytes() const;
    // What open sends, and sends again when the process is continued after
    // a stop: the keypad's mode, Alt as ESC, the line-drawing set enabled
    // where the terminal needs that.
    std::string entering_bytes() const;

    void place_grid();

    // Draws one cell at its place on the terminal, where it is on it, and
    // `count` - 1 more of it to its right (at most to the column before
    // the last).
    void put(int row, int col, Cell cell, int count = 1);
    // True where printing a cell at (y, x) would scroll the screen: the
    // terminal's last cell, where the margin wraps at once (am, no xenl).
    bool wraps_at(int y, int x) const;
    // The terminal's last cell where printing it would scroll: drawn
    // without scrolling where the terminal can insert a character, else
    // left blank in its colour where an erase fills with it.
    void put_corner(Cell cell);
    // The character `ch` of a cell at (y, x), in the terminal's set, where
    // the cursor is.
    void put_glyph(char32_t ch, int y, int x);
    // The glyph put last written `more` times again, by rep where that is
    // shorter.
    void repeat_glyph(int more);
    // The line-drawing set's `letter`, where the terminal has it.
    bool put_line_drawing(char letter);
    // A character in a Unicode locale: itself, or '?' where the terminal
    // would not give it the cells the grid does.  `width` is the cells
    // the grid gives it.
    void put_unicode(char32_t ch, int width);
    // True when the terminal's locale gives `ch` the `width` cells the
    // grid does.
    bool terminal_width_agrees(char32_t ch, int width);
    // A character in a locale without Unicode: code page 437's line-drawing
    // set through the terminal's, ASCII as it is, '?' for the rest.
    void put_narrow(char32_t ch, int width);

    // The cursor moved to (y, x), by the shortest way the terminal has.
    void move_to(int y, int x);
    // The attributes and colours of `look` made current.
    void use_look(const Look& look);
    // The terminal's line-drawing set switched on or off.
    void use_line_drawing(bool on);
    // The terminal cleared, in its own colours.
    void clear_screen();
    // The cursor shown at the kit's cursor, or hidden.
    void place_cursor();
    // Writes the frame's bytes, all of them, and empties the buffer.
    void flush();

    // A blank in attribute 7 is what a screen clear leaves: it shows in the
    // terminal's own colours.  Everything else in its CGA colours.
    Look look_of(Cell cell);
    Look make_look(unsigned char attr) const;

    TerminalCapabilities caps_;
    termios shell_modes_ = {};
    bool opened_ = false;
    bool restored_ = false;
    bool row_opened_ = false;
    bool unicode_ = false;
    int lines_ = 0, cols_ = 0;  // the terminal's size
    int top_ = 0, left_ = 0;    // where grid row 0, column 0 is shown
    bool blank_shown_ = false;  // the last frame was a cleared screen
    // Frames and shades are drawn from the terminal's line-drawing set: in
    // a locale without Unicode, and on a slow line, where one byte a cell
    // instead of UTF-8's three makes the first frame arrive in half the
    // time.
    bool line_drawing_for_frames_ = false;
    // Runs of a character are sent as one (rep), on a slow line.
    bool repeats_ = false;
    // Output can lag behind the writes (a serial line): a frame is waited
    // out before the wait that follows it starts.  A pseudo-terminal hands
    // its output on at once.
    bool output_lags_ = true;
    CursorState cursor_;
    // What the terminal is known to be in; -1 where it is not known (at
    // the start, after a reset of the attributes, past a row's last cell).
    int at_row_ = -1, at_col_ = -1;
    int cursor_shown_ = -1;
    int line_drawing_ = -1;
    bool look_known_ = false;
    Look look_;
    bool drawn_ = false;  // a frame has been drawn
    // The frame drawn next follows a screen clear: its blank cells are
    // there already.
    bool just_cleared_ = false;
    // What the cell left of the terminal's last one shows, for put_corner.
    Cell beside_corner_;
    bool beside_corner_known_ = false;
    // The bytes and cells of the glyph put last, without the switches of
    // the line-drawing set before it.
    std::size_t glyph_bytes_ = 0;
    int glyph_width_ = 1;
    char32_t width_checked_for_ = 0;
    bool width_agrees_ = false;
    Look looks_[256];
    bool looks_known_[256] = {};
    std::string out_;
};

}  // namespace korval
