#include "screen/key_decoder.h"

#include <algorithm>

#include "screen/keys.h"

namespace korval {

namespace {

constexpr char esc = key_esc;

DecodedKey need_more() {
    return {};
}

DecodedKey key(std::size_t length, int code) {
    return {length, code, false};
}

// Bytes of an escape sequence cut off before its end: one key without a
// character when nothing more can come.
DecodedKey unfinished(std::string_view bytes, bool more_may_come) {
    return more_may_come ? need_more() : key(bytes.size(), key_none);
}

class Utf8 : public Charset {
   public:
    CharacterRead read(std::string_view bytes) const override {
        auto lead = static_cast<unsigned char>(bytes[0]);
        std::size_t trailing;
        char32_t code;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            code = lead & 0x07;
        } else {
            return {1, 0, false};
        }
        for (std::size_t i = 1; i <= trailing; ++i) {
            if (i >= bytes.size()) return {0, 0, false};
            auto byte = static_cast<unsigned char>(bytes[i]);
            unsigned char low = 0x80, high = 0xBF;
            // The second byte's range rules out overlong forms, surrogates
            // and code points above U+10FFFF.
            if (i == 1) {
                if (lead == 0xE0) low = 0xA0;
                if (lead == 0xED) high = 0x9F;
                if (lead == 0xF0) low = 0x90;
                if (lead == 0xF4) high = 0x8F;
            }
            if (byte < low || byte > high) return {i, 0, false};
            code = (code << 6) | (byte & 0x3F);
        }
        return {trailing + 1, code, true};
    }
};

class Ascii : public Charset {
   public:
    CharacterRead read(std::string_view) const override { return {1, 0, false}; }
};

constexpr unsigned char csi_8bit = 0x9B;
constexpr unsigned char ss3_8bit = 0x8F;

bool is_parameter_or_intermediate(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x3F;
}

bool is_final(unsigned char byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

// rxvt ends the keys it sends with Shift in $ (ESC [ 3 $ for Shift+Delete),
// which ECMA-48 counts among the intermediates.  No other sequence with $
// comes to a program that asks for no reports.
bool ends_control_sequence(unsigned char byte) {
    return is_final(byte) || byte == '$';
}

// A byte inside a control sequence: a parameter or an intermediate, but
// not the $ that ends one of rxvt's.
bool inside_control_sequence(unsigned char byte) {
    return byte != '$' && is_parameter_or_intermediate(byte);
}

// The keypad's keys in application mode (SS3, or VT52's ESC ?, and a
// letter).  The digits' letters p to y and n are what rxvt and mlterm send
// for the keypad with NumLock off (KP_Down is ESC O r), and the VT52's
// numeric keys in that mode: keys without a character, never digits.
// Enter and the operators mean the same either way.
int keypad_code(unsigned char final) {
    switch (final) {
        case 'M':
            return key_enter;
        case 'j':
            return '*';
        case 'k':
            return '+';
        case 'l':
            return ',';
        case 'm':
            return '-';
        case 'o':
            return '/';
        default:
            return key_none;
    }
}

// The letters of VT52's keypad in its alternate mode: ESC ? and one of
// these; ESC ? and anything else is Alt+? and a key of its own.
bool is_vt52_keypad(unsigned char final) {
    return final == 'M' || (final >= 'l' && final <= 'y');
}

}  // namespace

const Charset& utf8_charset() {
    static const Utf8 charset;
    return charset;
}

const Charset& ascii_charset() {
    static const Ascii charset;
    return charset;
}

DecodedKey character_key(std::string_view bytes, bool more_may_come, const Charset& charset) {
    auto first = static_cast<unsigned char>(bytes[0]);
    if (first == 127) return key(1, key_backspace);
    if (first < 128) return key(1, first);
    CharacterRead character = charset.read(bytes);
    if (character.length == 0) return more_may_come ? need_more() : key(bytes.size(), key_none);
    return key(character.length, character.valid ? static_cast<int>(character.code) : key_none);
}

DecodedKey KeyDecoder::decode(std::string_view bytes, bool more_may_come) {
    if (in_long_sequence_) return skip_sequence_tail(bytes, more_may_come);
    if (bytes[0] == esc) return after_escape(bytes, more_may_come);
    return unescaped(bytes, more_may_come);
}

DecodedKey KeyDecoder::unescaped(std::string_view bytes, bool more_may_come) {
    auto first = static_cast<unsigned char>(bytes[0]);
    if (first == csi_8bit || first == ss3_8bit) {
        CharacterRead character = charset_.read(bytes);
        if (character.length == 0 && more_may_come) return need_more();
        bool is_character = character.valid && character.code >= 0xA0;
        if (!is_character)
            return first == csi_8bit ? control_sequence(bytes, 1, more_may_come)
                                     : single_shift(bytes, 1, more_may_come);
    }
    return character_key(bytes, more_may_come, charset_);
}

DecodedKey KeyDecoder::after_escape(std::string_view bytes, bool more_may_come) {
    if (bytes.size() == 1) return more_may_come ? need_more() : key(1, key_esc);
    std::string_view rest = bytes.substr(1);
    if (rest[0] == '[') return control_sequence(bytes, 2, more_may_come);
    if (rest[0] == 'O') return single_shift(bytes, 2, more_may_come);
    if (rest[0] == '?') return vt52_keypad(bytes, more_may_come);
    if (rest[0] == esc) {
        // Alt with a key that is a sequence of its own (ESC ESC [ A), or
        // Alt+ESC.
        if (rest.size() == 1) return unfinished(bytes, more_may_come);
        if (rest[1] != '[' && rest[1] != 'O') return key(2, key_none);
        DecodedKey inner = after_escape(rest, more_may_come);
        return inner.length == 0 ? inner : key(inner.length + 1, key_none);
    }
    // Alt and a key come as ESC and the key: one key without a character.
    // So do VT52's cursor keys, ESC A to ESC D.
    DecodedKey inner = unescaped(rest, more_may_come);
    return inner.length == 0 ? inner : key(inner.length + 1, key_none);
}

DecodedKey KeyDecoder::control_sequence(std::string_view bytes, std::size_t start,
                                        bool more_may_come) {
    if (bytes.size() == start) return unfinished(bytes, more_may_come);
    // The Linux console's F1 to F5: ESC [ [ and a letter.
    if (bytes[start] == '[')
        return bytes.size() < start + 2 ? unfinished(bytes, more_may_come)
                                        : key(start + 2, key_none);
    // An X10 mouse report: ESC [ M and three bytes of any value.
    if (bytes[start] == 'M' && forms_.x10_mouse)
        return bytes.size() < start + 4 ? unfinished(bytes, more_may_come)
                                        : key(start + 4, key_none);
    std::size_t end = start;
    while (end < bytes.size() && inside_control_sequence(static_cast<unsigned char>(bytes[end])))
        ++end;
    if (end == bytes.size()) {
        if (bytes.size() < longest_sequence) return unfinished(bytes, more_may_come);
        in_long_sequence_ = true;
        return key(bytes.size(), key_none);
    }
    // A byte that cannot be part of the sequence ends it where it stands.
    if (!ends_control_sequence(static_cast<unsigned char>(bytes[end]))) return key(end, key_none);
    std::string_view parameters = bytes.substr(start, end - start);
    bool paste_bracket = bytes[end] == '~' && (parameters == "200" || parameters == "201");
    return {end + 1, key_none, paste_bracket};
}

DecodedKey KeyDecoder::single_shift(std::string_view bytes, std::size_t start, bool more_may_come) {
    // Modifier parameters may come between SS3 and its letter (ESC O 5 P).
    std::size_t end = start;
    while (end < bytes.size() && end < longest_sequence &&
           is_parameter_or_intermediate(static_cast<unsigned char>(bytes[end])))
        ++end;
    if (end == bytes.size()) return unfinished(bytes, more_may_come);
    auto final = static_cast<unsigned char>(bytes[end]);
    if (!is_final(final)) return key(end, key_none);
    return key(end + 1, keypad_code(final));
}

DecodedKey KeyDecoder::vt52_keypad(std::string_view bytes, bool more_may_come) {
    if (bytes.size() == 2) return unfinished(bytes, more_may_come);
    auto final = static_cast<unsigned char>(bytes[2]);
    if (!is_vt52_keypad(final)) return key(2, key_none);
    return key(3, keypad_code(final));
}

// The rest of an overlong sequence: its parameters and final byte are
// read without a key; any other byte ends it and is read as usual.
DecodedKey KeyDecoder::skip_sequence_tail(std::string_view bytes, bool more_may_come) {
    std::size_t end = 0;
    while (end < bytes.size() && inside_control_sequence(static_cast<unsigned char>(bytes[end])))
        ++end;
    if (end < bytes.size()) {
        in_long_sequence_ = false;
        if (ends_control_sequence(static_cast<unsigned char>(bytes[end]))) ++end;
        if (end == 0) return decode(bytes, more_may_come);
    }
    return {end, key_none, true};
}

void KeyStream::add(std::string_view bytes, nanoseconds_t now_ns) {
    if (bytes.empty()) return;
    pending_.append(bytes);
    last_byte_ns_ = now_ns;
}

DecodedKey KeyStream::decode(bool more_may_come) {
    if (source_ == Source::terminal) return decoder_.decode(pending_, more_may_come);
    auto first = static_cast<unsigned char>(pending_[0]);
    if (first == '\n' || first == '\r') return key(1, key_enter);
    return character_key(pending_, more_may_come, charset_);
}

int KeyStream::take(nanoseconds_t now_ns) {
    while (!pending_.empty()) {
        bool more_may_come =
            !ended_ && (patience_ns_ == no_deadline || now_ns - last_byte_ns_ < patience_ns_);
        DecodedKey next = decode(more_may_come);
        if (next.length == 0) return -1;
        pending_.erase(0, std::min(next.length, pending_.size()));
        bool dropped = drop_front_key_;
        drop_front_key_ = false;
        if (!next.silent && !dropped) return next.code;
    }
    return -1;
}

void KeyStream::discard(nanoseconds_t now_ns) {
    while (take(now_ns) >= 0) {
    }
    drop_front_key_ = !pending_.empty();
}

nanoseconds_t KeyStream::decide_at() const {
    if (pending_.empty() || ended_ || patience_ns_ == no_deadline) return no_deadline;
    return last_byte_ns_ + patience_ns_;
}

}  // namespace korval
