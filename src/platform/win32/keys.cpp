#include "platform/win32/keys.h"

#include "screen/keys.h"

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
    if (ch == 0) return control_key_code(key.wVirtualKeyCode);
    return ch;
}

bool is_high_surrogate(int code) {
    return code >= 0xD800 && code <= 0xDBFF;
}

bool is_low_surrogate(int code) {
    return code >= 0xDC00 && code <= 0xDFFF;
}

}  // namespace

int console_key_code(const KEY_EVENT_RECORD& key) {
    if (key.bKeyDown) return key_down_code(key);
    bool composed = key.wVirtualKeyCode == VK_MENU && key.uChar.UnicodeChar != 0;
    return composed ? key.uChar.UnicodeChar : -1;
}

int SurrogateJoiner::join(int code) {
    if (is_high_surrogate(code)) {
        high_ = code;
        return -1;
    }
    if (is_low_surrogate(code)) {
        int high = high_;
        high_ = 0;
        return high ? 0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00) : 0;
    }
    if (code >= 0) high_ = 0;
    return code;
}

}  // namespace korval
