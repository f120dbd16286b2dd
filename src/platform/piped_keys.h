// Keys from the bytes of a pipe or a file, as the headless backends read
// standard input.
#pragma once

#include "screen/keys.h"

namespace korval {

// A byte from a pipe as the kit's callers expect the key: CR or LF is
// Enter, DEL is Backspace, everything else its own code.
inline int key_of_piped_byte(unsigned char byte) {
    if (byte == '\n' || byte == '\r') return key_enter;
    if (byte == 127) return key_backspace;
    return byte;
}

}  // namespace korval
