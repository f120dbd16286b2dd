// Fuzz target of the key decoder: any bytes a terminal or a pipe may send.
//
//     byte 0: bit 0 set: read as a pipe's bytes, else as a terminal's;
//             bit 1 set: in the C locale (ASCII), else in UTF-8;
//             bit 2 set: ESC [ M starts a mouse report (KeyForms)
//     then the bytes
//
// Checked whatever the bytes:
// - every key is a code the kit's callers know: 0 to 0x10FFFF and no
//   surrogate, a control code only where the bytes hold that control code
//   (or DEL for Backspace, LF or keypad Enter, ESC O M or 0x8F M, for
//   Enter), and never more keys than bytes;
// - the keys do not depend on how the bytes were split into reads that
//   came within the escape delay: all at once and a byte at a time give
//   the same keys;
// - typed into a field (wgetns), the keys leave only printable characters
//   there: no control code, nothing of an escape sequence but what was
//   read as a character.
// A failed check prints what failed and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "screen/key_decoder.h"
#include "screen/kit.h"
#include "support/scripted_input.h"

namespace korval::fuzz {
namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "key_fuzz: check failed: %s\n", what);
    std::abort();
}

constexpr nanoseconds_t ms = 1'000'000;
constexpr nanoseconds_t escape_delay = 25 * ms;

std::vector<int> keys_of(std::string_view bytes, KeyStream::Source source, const Charset& charset,
                         KeyForms forms, bool byte_at_a_time) {
    nanoseconds_t patience = source == KeyStream::Source::terminal ? escape_delay : no_deadline;
    KeyStream stream(charset, source, patience, forms);
    std::vector<int> keys;
    nanoseconds_t now = 0;
    auto take_all = [&] {
        for (int key = stream.take(now); key >= 0; key = stream.take(now)) keys.push_back(key);
    };
    if (byte_at_a_time) {
        for (char byte : bytes) {
            now += ms;
            stream.add(std::string_view(&byte, 1), now);
            take_all();
        }
    } else {
        stream.add(bytes, now);
        take_all();
    }
    now += 2 * escape_delay;
    take_all();
    stream.end_input();
    take_all();
    return keys;
}

bool holds_byte(std::string_view bytes, int code) {
    return bytes.find(static_cast<char>(code)) != std::string_view::npos;
}

void check_codes(const std::vector<int>& keys, std::string_view bytes, KeyStream::Source source) {
    if (keys.size() > bytes.size()) fail("more keys than bytes");
    for (int code : keys) {
        if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            fail("a code that is no character");
        if (code >= 32 || code == 0) continue;
        bool pipe = source == KeyStream::Source::pipe;
        // Backspace is also DEL; Enter a pipe's LF, or a terminal's keypad
        // Enter (ESC O M, 0x8F M, VT52's ESC ? M).
        bool keypad_enter = !pipe && (holds_byte(bytes, 27) || holds_byte(bytes, '\x8f'));
        bool sent = holds_byte(bytes, code) || (code == 8 && holds_byte(bytes, 127)) ||
                    (code == 13 && (pipe ? holds_byte(bytes, '\n') : keypad_enter));
        if (!sent) fail("a control code the bytes do not hold");
    }
}

// The keys typed into 40-character fields, one after another as the
// editor asks for them, until the keys run out: each field's text is
// checked when it ends.
void check_fields(const std::vector<int>& keys) {
    FakeClock clock;
    ScriptedKeyboard keyboard(clock);
    for (int code : keys) keyboard.key(code);
    Kit kit(keyboard, clock);
    KitScope installed(kit);
    wopen(0, 0, 24, 79, 5, 7, 7);
    while (keyboard.pending() > 0) {
        char field[41 * 4 + 1] = {};
        wgetns(field, 40);
        for (const char* p = field; *p; ++p) {
            auto byte = static_cast<unsigned char>(*p);
            if (byte < 32 || byte == 127) fail("a control code in the field");
        }
    }
}

}  // namespace
}  // namespace korval::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korval;
    using namespace korval::fuzz;
    if (size == 0 || size > 4096) return 0;
    auto source = data[0] & 1 ? KeyStream::Source::pipe : KeyStream::Source::terminal;
    const Charset& charset = data[0] & 2 ? ascii_charset() : utf8_charset();
    KeyForms forms;
    forms.x10_mouse = (data[0] & 4) != 0;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<int> keys = keys_of(bytes, source, charset, forms, false);
    check_codes(keys, bytes, source);
    if (keys_of(bytes, source, charset, forms, true) != keys) fail("the keys depend on the reads");
    check_fields(keys);
    return 0;
}
