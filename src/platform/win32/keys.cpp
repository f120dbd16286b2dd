#include "platform/win32/keys.h"

#include "screen/keys.h"
#include "screen/kit.h"

namespace korval {

namespace {

// The keys whose character is a control code, for consoles that report
// them without it (wine's gives ESC as VK_ESCAPE with no character); 0 for
// every other key without a character.
int control_key_code(WORD virtual_key) {
    switch (virtual_key) {
        case VK_ESCAPE:
            return key_esc;
        case VK_RETURN:
            return key_enter;
        case VK_BACK:
            return key_backspace;
        case VK_TAB:
            return key_tab;
        default:
            return key_none;
    }
}

bool is_modifier_alone(WORD virtual_key) {
    switch (virtual_key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_LWIN:
        case VK_RWIN:
            return true;
        default:
            return false;
    }
}

int key_down_code(const KEY_EVENT_RECORD& key) {
    if (is_modifier_alone(key.wVirtualKeyCode)) return -1;
    DWORD state = key.dwControlKeyState;
    bool alt = state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
    bool ctrl = state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
    // Ctrl with Alt is AltGr, which types the characters of many layouts.
    if (alt && !ctrl) return key_none;
    WCHAR ch = key.uChar.UnicodeChar;
    if (ch >= 0xd800 && ch <= 0xdfff) return key_none;  // half of a character outside code page 437
    if (ch == 0) return control_key_code(key.wVirtualKeyCode);
    return cp437_of_unicode(ch);
}

}  // namespace

int console_key_code(const KEY_EVENT_RECORD& key) {
    if (key.bKeyDown) return key_down_code(key);
    bool composed = key.wVirtualKeyCode == VK_MENU && key.uChar.UnicodeChar != 0;
    return composed ? cp437_of_unicode(key.uChar.UnicodeChar) : -1;
}

}  // namespace korval
