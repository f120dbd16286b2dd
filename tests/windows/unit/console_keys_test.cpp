// Console key events as the key codes the PC's keyboard gave.
#include <gtest/gtest.h>

#include "platform/win32/keys.h"

namespace korval {
namespace {

KEY_EVENT_RECORD key(bool down, WORD virtual_key, WCHAR ch, DWORD state = 0) {
    KEY_EVENT_RECORD event = {};
    event.bKeyDown = down;
    event.wRepeatCount = 1;
    event.wVirtualKeyCode = virtual_key;
    event.uChar.UnicodeChar = ch;
    event.dwControlKeyState = state;
    return event;
}

TEST(ConsoleKeys, CodesAsThePcGaveThem) {
    const struct {
        const char* name;
        KEY_EVENT_RECORD event;
        int code;
    } cases[] = {
        {"letter", key(true, 'A', L'a'), 'a'},
        {"digit", key(true, '7', L'7'), '7'},
        {"release", key(false, 'A', L'a'), -1},
        {"enter", key(true, VK_RETURN, L'\r'), 13},
        {"esc", key(true, VK_ESCAPE, 27), 27},
        {"esc_without_its_character", key(true, VK_ESCAPE, 0), 27},
        {"backspace", key(true, VK_BACK, 8), 8},
        {"backspace_without_its_character", key(true, VK_BACK, 0), 8},
        {"cursor_key", key(true, VK_LEFT, 0, ENHANCED_KEY), 0},
        {"function_key", key(true, VK_F1, 0), 0},
        {"alt_with_a_letter", key(true, 'X', L'x', LEFT_ALT_PRESSED), 0},
        {"alt_with_esc", key(true, VK_ESCAPE, 27, LEFT_ALT_PRESSED), 0},
        {"altgr_types_its_character", key(true, 'Q', L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED),
         '@'},
        {"ctrl_c_is_a_key", key(true, 'C', 3, LEFT_CTRL_PRESSED), 3},
        {"shift_alone", key(true, VK_SHIFT, 0, SHIFT_PRESSED), -1},
        {"num_lock_alone", key(true, VK_NUMLOCK, 0), -1},
        {"keypad_digit_with_num_lock", key(true, VK_NUMPAD5, L'5', NUMLOCK_ON), '5'},
        {"keypad_digit_without_num_lock", key(true, VK_CLEAR, 0), 0},
        {"code_page_437_letter", key(true, 0xDE, 0x00E9), 130},
        {"code_page_437_block", key(true, 0xDE, 0x2593), 178},
        {"outside_code_page_437", key(true, 'E', 0x20AC, RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), 0},
        {"half_of_a_surrogate_pair", key(true, 0, 0xD83D), 0},
        {"composed_with_alt_and_keypad", key(false, VK_MENU, 0x00E9), 130},
        {"alt_released", key(false, VK_MENU, 0), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(console_key_code(c.event), c.code) << c.name;
}

}  // namespace
}  // namespace korval
