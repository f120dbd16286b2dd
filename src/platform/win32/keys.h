// Console key events as the PC's keyboard gave the keys.
#pragma once

#include <windows.h>

namespace korval {

// The key code of a console key event: the character's code page 437 byte;
// Enter 13, ESC 27, Backspace 8 and Tab 9 whether or not the console gives
// their character; 0 for keys without a character (cursor and function
// keys) and for Alt with a key, as on the PC; -1 for events that are no key
// (key releases, Shift, Ctrl, Alt and the lock keys alone).  A character
// composed with Alt and the keypad digits comes with Alt's release.
int console_key_code(const KEY_EVENT_RECORD& key);

}  // namespace korval
