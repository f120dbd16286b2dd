// Console key events as key codes: characters as code points, keys
// without one as 0, surrogate pairs joined.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/keys.h"

namespace korval {
namespace {

// Feeds hand-built console events and code sequences through the two stages of key decoding, with
// no console involved. console_key_code turns a single event into a code, where -1 means the event
// gives no key and 0 means a key without a character code. SurrogateJoiner then takes such codes
// in order and merges the halves of a surrogate pair.
KEY_EVENT_RECORD key(bool down, WORD virtual_key, WCHAR ch, DWORD state = 0) {
    KEY_EVENT_RECORD event = {};
    event.bKeyDown = down;
    event.wRepeatCount = 1;
    event.wVirtualKeyCode = virtual_key;
    event.uChar.UnicodeChar = ch;
    event.dwControlKeyState = state;
    return event;
}

// Alt alone turns a character into 0, but right Alt with left Ctrl is AltGr and keeps it: Q with
// those two flags gives '@'. Releases give -1 except that of VK_MENU carrying a character, which
// is how a character composed on the keypad arrives.
TEST(ConsoleKeys, CodesAsTheKitsCallersExpectThem) {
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
        {"keypad_enter", key(true, VK_RETURN, L'\r', ENHANCED_KEY), 13},
        {"keypad_plus", key(true, VK_ADD, L'+', NUMLOCK_ON), '+'},
        {"accented_letter_as_its_code_point", key(true, 0xDE, 0x00E9), 0xE9},
        {"euro_sign_as_its_code_point",
         key(true, 'E', 0x20AC, RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), 0x20AC},
        {"half_of_a_surrogate_pair_as_its_code_unit", key(true, 0, 0xD83D), 0xD83D},
        {"composed_with_alt_and_keypad", key(false, VK_MENU, 0x00E9), 0xE9},
        {"alt_released", key(false, VK_MENU, 0), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(console_key_code(c.event), c.code) << c.name;
}

// A high half is held until the next key: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200
// = 0x1F600. A -1 between them does not break the pair, while a letter discards the held half, so
// the late low half counts as alone and gives 0.
TEST(ConsoleKeys, SurrogatePairsAreJoinedIntoOneCharacter) {
    const struct {
        const char* name;
        std::vector<int> codes;
        std::vector<int> keys;
    } cases[] = {
        {"pair", {0xD83D, 0xDE00}, {0x1F600}},
        {"pair_with_a_release_between", {0xD83D, -1, 0xDE00}, {0x1F600}},
        {"low_alone", {0xDE00, 'a'}, {0, 'a'}},
        {"high_followed_by_a_letter", {0xD83D, 'a', 0xDE00}, {'a', 0}},
        {"plain_keys", {'a', 13, 0}, {'a', 13, 0}},
    };
    for (const auto& c : cases) {
        // The joiner carries a held half from call to call, so each case starts with a new one.
        SurrogateJoiner joiner;
        std::vector<int> keys;
        // A negative result means nothing to deliver yet; 0 is a real key and has to be kept.
        for (int code : c.codes)
            if (int key = joiner.join(code); key >= 0) keys.push_back(key);
        EXPECT_EQ(keys, c.keys) << c.name;
    }
}

}  // namespace
}  // namespace korval
