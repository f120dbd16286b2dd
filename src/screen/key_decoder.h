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
// longer, and what came so far is decided (an ESC alone is ESC).
inline constexpr nanoseconds_t escape_delay_ns = 25'000'000;

// A decoded key.  `length` 0: more bytes are needed to tell.
struct DecodedKey {
    std::size_t length = 0;
    int code = 0;
    // The bytes were no key at all (the brackets of a paste): read them
    // and report nothing.
    bool silent = false;
};

// Decodes the keys of a terminal.  Escape sequences are read to their end
// by their grammar (a CSI up to its final byte, an SS3 and its byte, an X10
// mouse report by its length, the Linux console's ESC [ [ x), whatever
// they mean; the keypad's application-mode keys (ESC O M, ESC O p to y,
// ESC O k m j o n l) are Enter, the digits and + - * / . ,.  A bracketed
// paste's brackets are silent, its text reads as typed.
class KeyDecoder {
   public:
    explicit KeyDecoder(const Charset& charset) : charset_(charset) {}

    // The key at the front of `bytes` (not empty).  `more_may_come`: more
    // bytes may still arrive for an unfinished key; when false the key is
    // decided from the bytes there are (ESC alone is ESC, a broken-off
    // sequence is one key without a character).
    DecodedKey decode(std::string_view bytes, bool more_may_come);

    // Bytes of one sequence kept before it is read as one key; what
    // follows of it is read as part of it, without a key, up to its end.
    static constexpr std::size_t longest_sequence = 64;

   private:
    DecodedKey after_escape(std::string_view bytes, bool more_may_come);
    DecodedKey control_sequence(std::string_view bytes, bool more_may_come);
    DecodedKey single_shift(std::string_view bytes, bool more_may_come);
    DecodedKey skip_sequence_tail(std::string_view bytes, bool more_may_come);

    const Charset& charset_;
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

    KeyStream(const Charset& charset, Source source, nanoseconds_t patience_ns)
        : decoder_(charset), charset_(charset), source_(source), patience_ns_(patience_ns) {}

    void add(std::string_view bytes, nanoseconds_t now_ns);
    // No more bytes will come: what is left is decided as it is.
    void end_input() { ended_ = true; }
    // Drops every byte not yet read as a key.
    void clear() { pending_.clear(); }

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
};

}  // namespace korval
