// What the terminal's terminfo description says it can do, as far as the
// screen uses it: read once when the terminal is taken, through ncurses'
// tinfo library, and the sequences made from it.
#pragma once

#include <string>

namespace korval {

struct TerminalCapabilities {
    // Plain strings, with the padding the description asks for ("$<5>")
    // as pad characters at the speed given to load, or taken out where it
    // gives none.  Empty where the terminal has none.
    std::string clear, clear_to_end, clear_to_bottom, home, reset_attributes, bold, blink;
    std::string hide_cursor, show_cursor, audible_bell, visible_bell;
    std::string line_drawing_on, line_drawing_off, enable_line_drawing;
    // A blank inserted at the cursor, the cells from there to the row's end
    // moving right (the last one falls off): ich1, or ich of 1.  Else the
    // insert mode that writing inside (smir, rmir); all empty where the
    // terminal has neither.
    std::string insert_blank, insert_mode_on, insert_mode_off;
    // The keypad's mode, sent when the terminal is taken (keypad_on) and
    // given back (keypad_off).  Numeric mode, where the digits are digits
    // with NumLock on and the other keys send the cursor keys' sequences
    // with it off, and Enter is CR: rmkx, or DECKPNM on a VT100-like
    // terminal without one.  Application mode (smkx) only where numeric
    // mode loses a key: tmux (by TERM, or by its TMUX in the environment)
    // sends LF for keypad Enter there.
    std::string keypad_on, keypad_off;
    // Alt sent as ESC before the key (xterm's metaSendsEscape, mode 1036)
    // rather than as the key with its eighth bit set: where the
    // description has xterm's meta mode switch (smm, mode 1034).  The
    // terminal's own setting is saved and put back (XTSAVE, XTRESTORE).
    std::string escape_meta_on, escape_meta_off;
    bool can_move_in_row = false;       // a column address on the same row
    bool auto_margins = false;          // printing the last column wraps
    bool margin_wrap_deferred = false;  // ... only at the next character
    bool erases_in_colour = false;      // el and the like fill with the background (bce)
    // rep: a character printed n times with one sequence.
    bool can_repeat = false;
    // The colours it has (0: none, 8, 16, 256...) and whether they are set
    // by ANSI numbers (setaf, setab) or by the PC's (setf, setb).
    int colours = 0;
    bool ansi_colours = true;
    // The terminal's character for each letter of the VT100 line-drawing
    // set ('q' a horizontal line, 'x' a vertical one, ...), 0 where it has
    // none.  Only printable ASCII, on both sides of acsc's pairs: anything
    // else would reach the terminal as a control or a stray byte.
    char line_drawing[128] = {};

    // Reads them from the description loaded last (load_terminal_description).
    // `padding_baud`: the line's speed in bits per second where padding is
    // to be sent (a line without flow control), else 0.
    void load(long padding_baud = 0);

    // The cursor moved to row y, column x (from 0): cursor addressing.
    void append_move(std::string& out, int y, int x) const;
    // The cursor moved to column x on its row.
    void append_column(std::string& out, int x) const;
    // `byte` printed `count` times (rep); only where can_repeat.
    void append_repeat(std::string& out, char byte, int count) const;
    // The sequences that set foreground colour n (0-15) and background
    // colour n (0-7), in the numbering the terminal takes (see
    // ansi_colours).  Made once: a frame changes colour a few hundred times.
    std::string foreground[16], background[8];

    // Where padding is sent: the line's speed (0: none is sent) and the
    // byte it is made of (pad, else NUL).
    long padding_baud = 0;
    char pad_byte = 0;

   private:
    // Capability `name` of the description, padded (see padding_baud).
    std::string string_of(const char* name) const;
    void append_parameterised(std::string& out, const char* name, int a, int b = 0) const;
    void load_keypad_mode();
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
