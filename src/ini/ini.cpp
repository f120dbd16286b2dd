// Line scanners of the INI store: they read the in-memory text and never
// touch files.
#include "ini/ini.h"

#include <cstring>

#include "ini/text.h"

namespace korval {

std::int16_t startup = 0;

using ini_text::is_blank;

char* get_ini_line(char* buff, int max_len, long* pos, const char* ini) {
    long at = *pos;
    if (ini[at] == '\0') return nullptr;
    int copied = 0;
    while (copied < max_len && ini[at] != '\0' && ini[at] != '\n') buff[copied++] = ini[at++];
    // A line of exactly max_len characters still owns its line end; only a
    // longer line leaves its rest for the next call.
    if (ini[at] == '\n') ++at;
    buff[copied] = '\0';
    *pos = at;
    if (char* comment = std::strchr(buff, ';')) *comment = '\0';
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
void copy_part(char* to, const char* part) {
    while (is_blank(*part)) ++part;
    int n = 0;
    while (n < ini_part_length && part[n] != '\0') {
        to[n] = part[n];
        ++n;
    }
    to[n] = '\0';
    strip_string(to);
}

}  // namespace

void break_up_ini(char* buff, char* w1, char* w2) {
    strip_string(buff);
    const char* value = "";
    if (char* equals = std::strchr(buff, '=')) {
        *equals = '\0';
        value = equals + 1;
    }
    copy_part(w1, buff);
    copy_part(w2, value);
}

long find_ini_area(const char* ini, const char* area) {
    long pos = ini_text::text_start(ini);
    char line[ini_line_length + 1];
    while (get_ini_line(line, ini_line_length, &pos, ini)) {
        strip_string(line);
        if (line[0] != '[') continue;
        char* close = std::strchr(line, ']');
        // A header without its "]" ends every search here.
        if (close == nullptr) return pos;
        *close = '\0';
        if (ini_text::same_name(line + 1, area)) return pos;
    }
    return pos;
}

}  // namespace korval
