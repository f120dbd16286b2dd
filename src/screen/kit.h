// The text-window kit: an 80 x 25 grid of character cells, a stack of
// framed and shadowed windows, and the calls the menu and the editor make on
// them.  The kit is pure: it composes the grid and hands it to a Display
// (the terminal renderer, or nothing when headless) before every wait.
//
// Coordinates are 0-based, row first.  A window's rectangle includes its
// frame; window-relative positions count from the interior's top-left cell.
// Attributes are PC text attribute bytes: foreground bits 0-3, background
// bits 4-6, blink bit 7.
//
// Text handed to the kit's string calls is in the kit's text encoding
// (set_text_encoding; code page 437 until told otherwise), the encoding of
// the file the text comes from.  Widths, centring and cuts count cells: a
// wide character (CJK, emoji) takes two, and nothing ever shows half of one.
//
// Results follow the kit's convention: 0 for success and nonzero for an
// error, except wopen (the handle, 0 when not opened) and waitkeyt (the key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "screen/clock.h"
#include "text/encoding.h"

namespace korval {

inline constexpr int screen_rows = 25;
inline constexpr int screen_cols = 80;

// The second cell of a wide character holds this instead of a character:
// the character in the cell before it covers both.  On a composed screen a
// wide character is always followed by its tail and a tail always follows
// its wide character.
inline constexpr char32_t wide_tail = 0x110000;

// One cell: a Unicode character as the screen shows it (never a control
// code; 0 shows as a blank) and its attribute.
struct Cell {
    char32_t ch = U' ';
    unsigned char attr = 7;
    bool operator==(const Cell& o) const { return ch == o.ch && attr == o.attr; }
    bool operator!=(const Cell& o) const { return !(*this == o); }
};

// What lies on the screen: characters and their attributes.
struct Grid {
    Cell cells[screen_rows][screen_cols];

    // 25 lines of 80 cells, each ended by '\n', in UTF-8; a wide
    // character's tail adds nothing (its character stands for both cells).
    std::string text() const;
    // The same rectangle of rows/columns (inclusive), one line per row.
    std::string text(int top, int left, int bottom, int right) const;
    // One character per cell: the letter `legend` gives the cell's
    // attribute, or '?' for an attribute it does not list.
    std::string attrs(const std::map<int, char>& legend) const;
    std::string attrs(const std::map<int, char>& legend, int top, int left, int bottom,
                      int right) const;
};

// The code page 437 table (text/encoding.h), which the renderers use too.
using text::cp437_of_unicode;
using text::cp437_to_unicode;

struct CursorState {
    int row = 0, col = 0;  // screen position
    bool visible = true;
};

// One cell of the screen as it is to be shown now.
struct CellChange {
    int row = 0, col = 0;
    Cell cell;
};

// What the kit hands a display when it presents: the cells that differ from
// what the display showed last (every cell the first time, and at a
// redraw), row by row and left to right, and the cursor.
struct Frame {
    const std::vector<CellChange>& changes;
    CursorState cursor;
    // The whole screen is what a screen clear leaves (Cell{} everywhere).
    bool blank = false;
};

// Puts the kit's screen on a terminal.  The kit keeps what the display
// shows and works out what changed; a display only draws what it is handed.
class Display {
   public:
    virtual ~Display() = default;
    virtual void present(const Frame& frame) = 0;
    // Sounds the terminal's bell (a field refused a key).
    virtual void beep() {}
    // What the display shows is lost or spoiled (the terminal changed
    // size, was written on while the process was stopped, or the user asks
    // for the screen anew): the frame that follows, which hands every
    // cell, is drawn on a cleared screen, with nothing of the display's
    // state taken as known.
    virtual void start_afresh() {}
};

// Box types of a window's frame.
enum BoxType { box_single = 0, box_double = 1, box_none = 5 };

// Where wtitle puts its text on the top frame line.
enum TitlePosition { title_left = 0, title_right = 1, title_centre = 2 };

class Kit {
   public:
    // The kit does not own what it is handed; display may be null (headless).
    Kit(Keyboard& keyboard, Clock& clock, Display* display = nullptr);
    ~Kit();
    Kit(const Kit&) = delete;
    Kit& operator=(const Kit&) = delete;

    // The screen as composed from the stack now.
    const Grid& screen();
    CursorState cursor();
    // Hands the display, if there is one, the cells that changed since the
    // last present, and the cursor.
    void present();
    // Draws the whole screen anew: tells the display to start afresh and
    // hands it every cell, and the cursor.  False, and nothing handed, when
    // nothing was presented yet.
    bool redraw();
    // Rings the display's bell, if there is a display.
    void beep();

    // The encoding of the text the string calls are handed, and of the text
    // wgetns returns.
    void set_text_encoding(text::Encoding encoding) { encoding_ = encoding; }
    text::Encoding text_encoding() const { return encoding_; }

    int open_windows() const;
    int active_handle() const;  // 0 when no window is open

    Keyboard& keyboard() { return keyboard_; }
    Clock& clock() { return clock_; }

    // The keyboard's waits (Keyboard::read_key and pause), with the screen
    // drawn anew whenever the wait reports that the display lost it (a
    // resize, a continued job): those events never reach the caller.  A
    // read also redraws at Ctrl-L, and returns it as the key it is.
    int read_key(nanoseconds_t deadline_ns);
    void pause(nanoseconds_t deadline_ns);

    // The window stack and screen state; defined inside the kit only.
    struct Impl;
    Impl& impl() { return *impl_; }

   private:
    std::unique_ptr<Impl> impl_;
    Keyboard& keyboard_;
    Clock& clock_;
    Display* display_;
    text::Encoding encoding_ = text::Encoding::cp437;
};

// The kit the calls below work on.  install_kit(nullptr) uninstalls; the
// calls then do nothing and fail.
void install_kit(Kit* kit);
Kit* current_kit();

// The installed kit's text encoding (code page 437 when none is installed),
// and setting it.
text::Encoding kit_text_encoding();
void set_text_encoding(text::Encoding encoding);

// Installs a kit for a scope and restores the previous one on leaving.
class KitScope {
   public:
    explicit KitScope(Kit& kit) : previous_(current_kit()) { install_kit(&kit); }
    ~KitScope() { install_kit(previous_); }
    KitScope(const KitScope&) = delete;
    KitScope& operator=(const KitScope&) = delete;

   private:
    Kit* previous_;
};

// The kit's record of its last error.  After wgetns, errno_ is 0 when the
// line ended with Enter and 1 when it ended with ESC.  (The field would be
// called errno, which C++ reserves as a macro.)
struct WindowInfo {
    int errno_ = 0;
};
extern WindowInfo _winfo;

// The codes the calls below return and leave in _winfo.errno_.  Every call
// sets it: 0 when it succeeded (wopen: when it opened a window).
enum KitError {
    kit_ok = 0,
    kit_escape = 1,           // wgetns ended with ESC
    kit_no_kit = 2,           // no kit installed
    kit_no_active = 3,        // no window is open
    kit_bad_handle = 4,       // wactiv: no open window has that handle
    kit_bad_coordinates = 5,  // a position or rectangle outside the window
    kit_bad_argument = 6,     // null text, unknown box type, title position...
};

// Opens a window on top of the stack and makes it active: draws the frame
// of `btype` in `battr` (none for type 5), clears the interior to spaces in
// `wattr` and puts its cursor at interior (0, 0).  A window partly off the
// screen is clipped.  Returns the handle (1, 2, ... never reused), or 0 when
// the rectangle is empty or leaves no interior, the box type is not one of
// BoxType, or a coordinate lies outside -32768..32767.
int wopen(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr);
// Closes the active window, gives back what it covered and activates the
// window below it.
int wclose();
// Raises window `handle` to the top and makes it active (and shown again,
// if a screen clear had hidden it).  An unknown handle (0 included) changes
// nothing and fails.
int wactiv(int handle);
// Gives the active window a shadow: the row below it, from two columns right
// of its left edge to two right of its right edge, and the two columns right
// of it from its second row down.  Those cells keep their characters and
// take `attr`.
int wshadow(int attr);
// Writes `str` on interior row `wrow` from column width / 2 - length / 2
// (both halves rounded down, the length in cells); writes nothing and fails
// when the text is wider than the interior.  The cursor does not move.
int wcenters(int wrow, int attr, const char* str);
// Fills the interior rectangle (inclusive, window-relative) with `ch`, a
// code page 437 character code as the PC's (178 is the dark shade), in
// `attr`, cut to the interior; fails when nothing of it lies inside.
int wfill(int wsrow, int wscol, int werow, int wecol, int ch, int attr);
// Writes `str` at the cursor in the window's text attribute and advances
// the cursor; wraps at the right edge and scrolls the interior up one row
// when it passes the bottom.  '\n' moves to the start of the next row.
// Filling a row's last cell moves the cursor on at once, as the PC's
// teletype output does: text that fills a one-row window scrolls it blank.
// A wide character that does not fit in the rest of a row leaves the row's
// last cell blank and goes on at the next row.
int wputs(const char* str);
// Moves the active window's cursor to interior (wrow, wcol); fails and
// leaves it when that cell lies outside the interior.
int wgotoxy(int wrow, int wcol);
// Reads a line of at most `maxchars` characters into `str` (which holds
// maxchars + 1 bytes) at the cursor, echoing in the window's text
// attribute: wgetns(str, maxchars, maxchars + 1).
int wgetns(char* str, int maxchars);
// The same with `size` bytes of room in `str`, its terminator included.
// Takes characters (key codes 32-126 and 160 and up, as the keyboard
// delivers them), stored in the kit's text encoding; Backspace removes the
// last character; the echo wraps as wputs does and the cursor follows it.
// A key the line does not take rings the bell and changes nothing: a key
// without a character or another control code, a character in `refused`,
// one the encoding lacks or the screen cannot show on its own (a combining
// mark), one past `maxchars` characters or past the room of `size`, and
// Backspace on an empty line.  The screen is presented before every key;
// Ctrl-L draws it anew and changes nothing else.
// Enter ends it (_winfo.errno_ = 0, result 0); ESC empties `str`, erases
// the echo and ends it (_winfo.errno_ = 1, result 1); so does the end of
// input.
int wgetns(char* str, int maxchars, std::size_t size, std::u32string_view refused = {});
// Writes `str` on the active window's top frame line at `tpos`: left from
// the frame's second column, right up to its second-last, or centred over
// the whole line (from the left edge + width / 2 - length / 2, in cells).
// A title longer than the line between the corners is cut to fit, before a
// wide character that would not fit whole; a frameless window lends its
// whole top row.
int wtitle(const char* str, int tpos, int tattr);
// Writes `str` on a frame line (`wborder` 0 top, 1 bottom), starting
// `leftofs` columns right of the window's left edge; what falls outside
// the window is dropped, and so is a wide character that would straddle
// its edge (the cell inside keeps what it showed).
int wmessage(const char* str, int wborder, int leftofs, int attr);
// Clears the active window's interior to spaces in `attr`; cursor to (0, 0).
int wcclear(int attr);
// Presents the screen, discards keys already waiting, then waits until a
// key or until the clock has advanced `duration` ticks from the tick in
// progress (18 ticks last 17 to 18 tick periods).  Returns the key's
// character code, 0 for keys without one, -1 at the time-out.  Ctrl-L (12)
// draws the whole screen anew before it is returned.
int waitkeyt(int duration);
void hidecur();
void showcur();
// Clears the whole screen to spaces in attribute 7 and homes the cursor.
// Windows still open stay on the stack (they can be raised or closed) but
// are no longer shown; windows opened afterwards show as usual.
void clrscrn();
// The run-time's screen clear: the same as clrscrn, in the colours the
// terminal had when the program started.
void clrscr();
// Presents the screen and waits whole seconds; keys typed meanwhile stay
// queued.
void sleep(unsigned seconds);

}  // namespace korval
