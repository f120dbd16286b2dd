// The key codes the kit's callers are given (Keyboard::read_key, waitkeyt,
// wgetns): printable ASCII as itself, any other character as its Unicode
// code point, and these.
#pragma once

namespace korval {

inline constexpr int key_timeout = -1;  // the wait's deadline came before a key
inline constexpr int key_none = 0;      // a key without a character: cursor, function, Alt+key
inline constexpr int key_backspace = 8;
inline constexpr int key_tab = 9;
inline constexpr int key_redraw = 12;  // Ctrl-L: the kit draws the whole screen anew
inline constexpr int key_enter = 13;
inline constexpr int key_esc = 27;

}  // namespace korval
