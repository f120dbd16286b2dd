// Character rules shared by the INI store's scanners and key operations.
#pragma once

namespace korval::ini_text {

// The six blank characters; bytes 128-255 are never blanks.
inline bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A-Z folded to a-z; every other byte is itself.
inline char fold_case(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when the names are equal without regard to the case of A-Z.
inline bool same_name(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (fold_case(*a) != fold_case(*b)) return false;
    }
    return *a == *b;
}

// Where the first line of `text` begins: past a UTF-8 byte order mark, which
// some editors put at the start of a file and which is no part of a line.
inline long text_start(const char* text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    return (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) ? 3 : 0;
}

}  // namespace korval::ini_text
