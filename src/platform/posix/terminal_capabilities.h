// What the terminal's terminfo description says it can do, as far as the
// screen uses it: read once when the terminal is taken, through ncurses'
// tinfo library, and the sequences made from it.
#pragma once

#include <string>

namespace korval {

struct TerminalCapabilities {
    // Plain strings, with their padding ("$<5>") taken out: a terminal that
    // still lists padding paces itself with XON/XOFF, or needs none at the
    // speeds of today.  Empty where the terminal has none.
    std::string clear, clear_to_end, home, reset_attributes, bold, blink;
    std::string hide_cursor, show_cursor, audible_bell, visible_bell;
    std::string line_drawing_on, line_drawing_off, enable_line_drawing;
    // The keypad's application mode, where its keys send escape sequences
    // the keys' decoder knows (ESC O M for Enter, ESC O p to y for the
    // digits) instead of bytes that depend on the terminal (tmux sends LF
    // for keypad Enter in numeric mode): the description's switch where it
    // has one (smkx, rmkx); a VT100-like terminal without one (linux,
    // vt220) gets DECKPAM and DECKPNM.
    std::string keypad_on, keypad_off;
    bool can_move_in_row = false;       // a column address on the same row
    bool auto_margins = false;          // printing the last column wraps
    bool margin_wrap_deferred = false;  // ... only at the next character
    // The colours it has (0: none, 8, 16, 256...) and whether they are set
    // by ANSI numbers (setaf, setab) or by the PC's (setf, setb).
    int colours = 0;
    bool ansi_colours = true;
    // The terminal's character for each letter of the VT100 line-drawing
    // set ('q' a horizontal line, 'x' a vertical one, ...), 0 where it has
    // none.
    char line_drawing[128] = {};

    // Reads them from the description loaded last (load_terminal_description).
    void load();

    // The cursor moved to row y, column x (from 0): cursor addressing.
    void append_move(std::string& out, int y, int x) const;
    // The cursor moved to column x on its row.
    void append_column(std::string& out, int x) const;
    // The sequences that set foreground colour n (0-15) and background
    // colour n (0-7), in the numbering the terminal takes (see
    // ansi_colours).  Made once: a frame changes colour a few hundred times.
    std::string foreground[16], background[8];
};

// Loads the description of the terminal TERM names, for standard output.
// False when there is none or it cannot place the cursor, with nothing
// kept.  It stays loaded until free_terminal_description.
bool load_terminal_description();
void free_terminal_description();
// The size the description gives, where the kernel gives none (0 if none).
int description_rows();
int description_cols();

}  // namespace korval
