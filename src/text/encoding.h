// Text encodings of KORVAL.INI and the characters the screen shows: UTF-8
// decoding and cutting, the code page 437 table, character widths in cells,
// and the decision which encoding a file's bytes are in.  Pure: no file, no
// terminal, no locale; the store and the kit both build on it.
#pragma once

#include <cstddef>
#include <string>

namespace korval::text {

// How the bytes of a file are read as characters.  Decided once per file
// (decide_encoding) from its bytes, never from the locale.
enum class Encoding : unsigned char {
    cp437 = 0,  // a byte is a character of code page 437 (the zero value)
    ascii,      // nothing beyond ASCII: shown as code page 437, typed text added as UTF-8
    utf8,       // UTF-8: a byte order mark at the start, or valid UTF-8 beyond ASCII
};

// True when text in `encoding` is cut and typed as UTF-8 (UTF-8 and ASCII).
inline bool is_utf8_text(Encoding encoding) {
    return encoding != Encoding::cp437;
}

// UTF-8 when the bytes start with the UTF-8 byte order mark, or when all of
// them are valid UTF-8 and at least one is beyond ASCII; ASCII when no byte
// is beyond ASCII; code page 437 otherwise.
Encoding decide_encoding(const char* bytes, std::size_t length);

// Why a file's bytes are not text korval can read, if they are not.
enum class Refusal : unsigned char {
    none = 0,
    utf16,     // starts with a UTF-16 byte order mark (FF FE or FE FF)
    nul_byte,  // holds a NUL byte
};
Refusal refusal_of(const char* bytes, std::size_t length);

// True when the bytes hold characters beyond ASCII in sequences that are
// mostly valid UTF-8 but not all: more valid multi-byte sequences than
// bytes that fit none.  Such a file decides as code page 437 (a UTF-8 file
// damaged by hand, or joined from two files); a checker can point it out.
bool almost_utf8(const char* bytes, std::size_t length);

// --- UTF-8 ---------------------------------------------------------------

// The character whose UTF-8 sequence starts at bytes[*at] (at < length),
// and *at advanced past it.  A byte that starts no valid sequence (a stray
// continuation, an overlong form, a surrogate, beyond U+10FFFF, a sequence
// cut short) reads as U+FFFD and advances by that one byte.
char32_t decode_utf8(const char* bytes, std::size_t length, std::size_t* at);

// The length of the valid UTF-8 sequence at bytes[at], or 0 when there is none.
std::size_t utf8_sequence_length(const char* bytes, std::size_t length, std::size_t at);

// Writes `cp` as UTF-8 into `out` (4 bytes of room); returns the bytes
// written (1 to 4).  A surrogate or a value beyond U+10FFFF is written as U+FFFD.
std::size_t encode_utf8(char32_t cp, char* out);
void append_utf8(std::string& out, char32_t cp);

// The most bytes, at most `limit`, of `bytes` (`length` of them) that end
// on a character boundary of `encoding`: in UTF-8 text a cut never falls
// inside a valid sequence (a byte of no valid sequence is a character of
// its own); in code page 437 every byte is a character.
std::size_t cut_length(const char* bytes, std::size_t length, std::size_t limit, Encoding encoding);

// --- Characters ------------------------------------------------------------

// The characters of `bytes` in `encoding`, one after another: code page 437
// text byte by byte through cp437_to_unicode, UTF-8 and ASCII text (which
// holds UTF-8 once something is typed into it) through decode_utf8.
class Reader {
   public:
    Reader(const char* bytes, std::size_t length, Encoding encoding)
        : bytes_(bytes), length_(length), encoding_(encoding) {}
    bool done() const { return at_ >= length_; }
    // The next character; call only when not done().
    char32_t next();
    // The bytes read so far.
    std::size_t position() const { return at_; }

   private:
    const char* bytes_;
    std::size_t length_;
    std::size_t at_ = 0;
    Encoding encoding_;
};

// Appends character `cp` to `out` in `encoding`: UTF-8 for UTF-8 and ASCII
// text, its code page 437 byte for code page 437 text.  Returns false,
// appending nothing, when the encoding has no such character (code page 437
// lacks it, or it is NUL).
bool append_encoded(std::string& out, char32_t cp, Encoding encoding);

// Code page 437 byte -> Unicode code point, as the PC draws the character:
// 1-31 and 127 are pictures (1 is U+263A, 127 U+2302), 255 is U+00A0.
// Byte 0 maps to U+0000; the PC shows it as a blank, and so should a display.
char32_t cp437_to_unicode(unsigned char ch);
// The other way: ASCII (0-127) as itself, any other character as its code
// page 437 byte, or 0 when the code page has none.
unsigned char cp437_of_unicode(char32_t cp);

// The cells a character takes on the screen: 2 for the East Asian wide and
// fullwidth characters and the emoji pictographs, 0 for combining marks and
// zero-width characters, 1 for the rest.  A small built-in table, the same
// on every machine, rather than the locale's wcwidth.
int char_width(char32_t cp);

// The cells `bytes` in `encoding` take, character by character.
std::size_t text_width(const char* bytes, std::size_t length, Encoding encoding);
// The bytes of the longest start of `bytes` that takes at most `cells`
// cells; it ends on a character boundary.
std::size_t cut_to_width(const char* bytes, std::size_t length, std::size_t cells,
                         Encoding encoding);

}  // namespace korval::text
