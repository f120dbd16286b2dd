// Keys from the bytes a terminal or a pipe sends: the decoder reads one
// key whole from the front of a byte buffer (an escape sequence, a
// character of the locale, a control code) and says how many bytes it
// took, so that nothing of an unknown sequence is ever read as text.
//
// The codes are those of Keyboard::read_key: control codes as they are
// (13 Enter, 27 ESC, 8 Backspace, 10 Ctrl-J), printable ASCII as itself, a
// character beyond ASCII as its Unicode code point, and 0 for a key without
// a character (cursor, editing and function keys, Alt with a key, any
// other escape sequence, a byte the locale does not take).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "screen/clock.h"

namespace korval {

// One character read from the front of a byte buffer.
struct CharacterRead {
    // Bytes it takes; 0 when the buffer holds only the start of one.
    std::size_t length = 0;
    // The code point; meaningful when valid.
    char32_t code = 0;
    // False for bytes that are no character of the set: `length` of them
    // (at least one) make one key without a character.
    bool valid = false;
};

// How a locale makes characters of bytes.  Only called on a buffer that
// starts with a byte above 127 (ASCII bytes are decoded before).
class Charset {
   public:
    virtual ~Charset() = default;
    virtual CharacterRead read(std::string_view bytes) const = 0;
};

// UTF-8, strictly: no overlong forms, surrogates or code points above
// U+10FFFF; an invalid sequence is its longest valid start (or its first
// byte), so that the byte after it starts the next key.
const Charset& utf8_charset();
// ASCII (the C locale): every byte above 127 is invalid.
const Charset& ascii_charset();

// How long the bytes of one key may trail the one before on a terminal:
// longer, and what came so far is decided (an ESC alone is ESC).  Well
// above 15 ms, so that an ESC and a key that follows it that soon are one
// Alt key, and above a byte's time at 1200 baud (8.3 ms).
inline constexpr nanoseconds_t escape_delay_ns = 25'000'000;

// What a terminal's description says of its keys that their bytes alone
// cannot tell.
struct KeyForms {
    // ESC [ M starts an X10 mouse report (three bytes of any value follow)
    // rather than being a key: the description's mouse prefix (kmous) is
    // ESC [ M and none of its keys sends it.  Off, ESC [ M is a key (the F1
    // of cons25).
    bool x10_mouse = false;
};

// A decoded key.  `length` 0: more bytes are needed to tell.
struct DecodedKey {
    std::size_t length = 0;
    int code = 0;
    // The bytes were no key at all (the brackets of a paste): read them
    // and report nothing.
    bool silent = false;
};

// Decodes the keys of a terminal.  Escape sequences are read to their end
// by their grammar, whatever they mean: a CSI (ESC [ or the 8-bit 0x9B) up
// to its final byte, ECMA-48's or rxvt's $ (Shift+Delete is ESC [ 3 $); an
// SS3 (ESC O or 0x8F) and its byte; VT52's keypad ESC ? and its byte; the
// Linux console's ESC [ [ x; an X10 mouse report by its length where the
// terminal's KeyForms say so.  Of the keypad's application-mode keys, ESC O
// M (VT52's ESC ? M) is Enter and ESC O k m j o l are + - * / ,; the rest
// (ESC O p to y, n) are what the keypad sends with NumLock off (cursor and
// editing keys), keys without a character.  0x9B and 0x8F start a
// sequence unless the locale reads them as a character (0x8F in EUC-JP).
// A bracketed paste's brackets are silent, its text reads as typed.
class KeyDecoder {
   public:
    explicit KeyDecoder(const Charset& charset, KeyForms forms = {})
        : charset_(charset), forms_(forms) {}

    // The key at the front of `bytes` (not empty).  `more_may_come`: more
    // bytes may still arrive for an unfinished key; when false the key is
    // decided from the bytes there are (ESC alone is ESC, a broken-off
    // sequence is one key without a character).
    DecodedKey decode(std::string_view bytes, bool more_may_come);

    // Bytes of one sequence kept before it is read as one key; what
    // follows of it is read as part of it, without a key, up to its end.
    static constexpr std::size_t longest_sequence = 64;

   private:
    // A key that does not start with ESC: an 8-bit CSI or SS3, a character.
    DecodedKey unescaped(std::string_view bytes, bool more_may_come);
    DecodedKey after_escape(std::string_view bytes, bool more_may_come);
    // `start`: where the sequence's bytes begin after its introducer.
    DecodedKey control_sequence(std::string_view bytes, std::size_t start, bool more_may_come);
    DecodedKey single_shift(std::string_view bytes, std::size_t start, bool more_may_come);
    DecodedKey vt52_keypad(std::string_view bytes, bool more_may_come);
    DecodedKey skip_sequence_tail(std::string_view bytes, bool more_may_come);

    const Charset& charset_;
    KeyForms forms_;
    bool in_long_sequence_ = false;
};

// The key of a character or control code at the front of `bytes` (not an
// escape sequence): ASCII as the terminal sends it (DEL is Backspace), the
// rest a character of `charset`.  Shared with the piped input.
DecodedKey character_key(std::string_view bytes, bool more_may_come, const Charset& charset);

// Keys from bytes as they arrive.  A key still unfinished (an ESC, the
// start of a sequence or of a character) waits for its rest until
// `patience_ns` after its last byte; then it is decided from what came.
// On a terminal that is the escape delay; a pipe waits for the rest as
// long as the input lasts (patience no_deadline) and reads its bytes by
// its own rules: CR and LF are Enter, DEL is Backspace, ESC is a key of
// its own, only the text is read as characters of the locale.
class KeyStream {
   public:
    enum class Source { terminal, pipe };

    KeyStream(const Charset& charset, Source source, nanoseconds_t patience_ns, KeyForms forms = {})
        : decoder_(charset, forms), charset_(charset), source_(source), patience_ns_(patience_ns) {}

    Source source() const { return source_; }

    void add(std::string_view bytes, nanoseconds_t now_ns);
    // No more bytes will come: what is left is decided as it is.
    void end_input() { ended_ = true; }
    // Drops the keys whose bytes came so far, whole: every key complete at
    // now_ns, and a key still unfinished, which is read to its end as any
    // other (its rest may come within the patience) and then dropped, so
    // that no tail of it ever reads as keys of its own.
    void discard(nanoseconds_t now_ns);

    // The next key at now_ns, or -1 when none is complete yet.
    int take(nanoseconds_t now_ns);
    // When an unfinished key is to be decided; no_deadline when there is
    // none, or it waits for more input.
    nanoseconds_t decide_at() const;

   private:
    DecodedKey decode(bool more_may_come);

    KeyDecoder decoder_;
    const Charset& charset_;
    Source source_;
    nanoseconds_t patience_ns_;
    std::string pending_;
    nanoseconds_t last_byte_ns_ = 0;
    bool ended_ = false;
    // The key at the front of pending_ was typed before a discard.
    bool drop_front_key_ = false;
};

}  // namespace korval
