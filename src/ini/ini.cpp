// Line scanners of the INI store: they read the in-memory text and never
// touch files.
#include "ini/ini.h"

#include <algorithm>
#include <cstring>

#include "ini/text.h"

namespace korval {

std::int16_t startup = 0;

using ini_text::is_blank;

namespace {

// How many characters get_ini_line takes from `line`: up to max_len, the
// first LF or the end of the text, whichever comes first; in UTF-8 text a
// cut at max_len never splits a character.
std::size_t line_span(const char* line, int max_len, text::Encoding encoding) {
    std::size_t limit = max_len > 0 ? static_cast<std::size_t>(max_len) : 0;
    // A few bytes beyond the limit, to see whether a character goes on past it.
    std::size_t length = strnlen(line, limit + 4);
    const void* line_end = std::memchr(line, '\n', std::min(length, limit));
    if (line_end) return static_cast<std::size_t>(static_cast<const char*>(line_end) - line);
    return text::cut_length(line, length, limit, encoding);
}

// Where the line after the one of `span` characters at `at` begins: a line
// that ends in its LF owns it, a line cut at max_len leaves its rest.
long next_line(const char* ini, long at, std::size_t span) {
    at += static_cast<long>(span);
    return ini[at] == '\n' ? at + 1 : at;
}

}  // namespace

char* get_ini_line(char* buff, int max_len, long* pos, const char* ini, text::Encoding encoding) {
    long at = *pos;
    if (ini[at] == '\0') return nullptr;
    std::size_t span = line_span(ini + at, max_len, encoding);
    std::memcpy(buff, ini + at, span);
    buff[span] = '\0';
    if (void* comment = std::memchr(buff, ';', span)) *static_cast<char*>(comment) = '\0';
    *pos = next_line(ini, at, span);
    return buff;
}

char* strip_string(char* string) {
    std::size_t lead = 0;
    while (is_blank(string[lead])) ++lead;
    std::size_t length = std::strlen(string + lead);
    std::memmove(string, string + lead, length + 1);
    while (length > 0 && is_blank(string[length - 1])) string[--length] = '\0';
    return string;
}

namespace {

// Copies the stripped `part` into `to`, cut to the part length.  Leading
// blanks are skipped before cutting, so they never push text out.
void copy_part(char* to, const char* part, text::Encoding encoding) {
    while (is_blank(*part)) ++part;
    std::size_t limit = ini_part_length;
    std::size_t n = text::cut_length(part, strnlen(part, limit + 4), limit, encoding);
    std::memcpy(to, part, n);
    to[n] = '\0';
    strip_string(to);
}

// The length of the text from `begin` to `end` without the blanks at its ends.
std::size_t stripped_length(const char* begin, const char* end) {
    while (begin < end && is_blank(*begin)) ++begin;
    while (end > begin && is_blank(end[-1])) --end;
    return static_cast<std::size_t>(end - begin);
}

}  // namespace

void measure_ini_parts(const char* buff, std::size_t* key_length, std::size_t* value_length) {
    const char* end = buff + std::strlen(buff);
    const char* equals = std::strchr(buff, '=');
    *key_length = stripped_length(buff, equals ? equals : end);
    *value_length = equals ? stripped_length(equals + 1, end) : 0;
}

void break_up_ini(char* buff, char* w1, char* w2, text::Encoding encoding) {
    strip_string(buff);
    const char* value = "";
    if (char* equals = std::strchr(buff, '=')) {
        *equals = '\0';
        value = equals + 1;
    }
    copy_part(w1, buff, encoding);
    copy_part(w2, value, encoding);
}

namespace {

// True when the line of `span` characters at `line` strips to text that
// starts with "[": its first character that is no blank is a "[" (a ";"
// before it would make the line a comment).
bool may_be_header(const char* line, std::size_t span) {
    std::size_t i = 0;
    while (i < span && is_blank(line[i])) ++i;
    return i < span && line[i] == '[';
}

}  // namespace

long find_ini_area(const char* ini, const char* area, text::Encoding encoding) {
    long pos = ini_text::text_start(ini);
    char line[ini_line_length + 1];
    while (ini[pos] != '\0') {
        // Most lines are keys or comments: they are stepped over in place,
        // and only a line that may be a header is taken and looked at.
        std::size_t span = line_span(ini + pos, ini_line_length, encoding);
        if (!may_be_header(ini + pos, span)) {
            pos = next_line(ini, pos, span);
            continue;
        }
        get_ini_line(line, ini_line_length, &pos, ini, encoding);
        strip_string(line);
        char* close = std::strchr(line, ']');
        // A header without its "]" ends every search here.
        if (close == nullptr) return pos;
        *close = '\0';
        if (ini_text::same_name(line + 1, area)) return pos;
    }
    return pos;
}

}  // namespace korval
