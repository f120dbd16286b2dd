// Console key events as the PC's keyboard gave the keys.
#pragma once

#include <windows.h>

namespace korval {

// The key code of a console key event: the character's UTF-16 code unit
// (ASCII as itself, keypad Enter 13, keypad digits with Num Lock the
// digits; a character outside the Basic Multilingual Plane comes as two
// events, one for each of its surrogates); Enter 13, ESC 27, Backspace 8
// and Tab 9 whether or not the console gives their character; 0 for keys
// without a character (cursor and function keys) and for Alt with a key,
// as on the PC; -1 for events that are no key (key releases, Shift, Ctrl,
// Alt and the lock keys alone).  A character composed with Alt and the
// keypad digits comes with Alt's release.
int console_key_code(const KEY_EVENT_RECORD& key);

// Joins the two surrogates of a character into its code point.
class SurrogateJoiner {
   public:
    // The key of console key code `code`: -1 for no key (events that are
    // none, and a high surrogate, which waits for its low one), the code
    // point of a surrogate pair, 0 for a low surrogate alone; any other
    // code as it is (a high surrogate that no low one follows is dropped).
    int join(int code);

   private:
    int high_ = 0;
};

}  // namespace korval
