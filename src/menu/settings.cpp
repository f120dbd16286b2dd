/*
 * Moves settings between the loaded INI document and the menu's fixed-size buffers. Text is cut by
 * ini_encoding, which must therefore be set before the first read. For an item, the key is built,
 * its value read into a scratch buffer, then cut to the entry's field.
 */
#include "menu/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ini/ini.h"

namespace korval {

void copy_cut(char* dest, std::size_t capacity, const char* source) {
    // One byte is kept for the terminator, so `capacity` must be at least 1.
    std::size_t length = text::cut_length(source, std::strlen(source), capacity - 1, ini_encoding);
    std::memcpy(dest, source, length);
    dest[length] = '\0';
}

void read_setting(const char* key, const char* fallback, char* value, int max_value,
                  ini_inforec* document) {
    copy_cut(value, static_cast<std::size_t>(max_value) + 1, fallback);
    read_ini_string(document, ini_section, key, value, max_value);
}

void write_setting(const char* key, const char* value, ini_inforec* document) {
    set_ini_string(document, ini_section, key, value);
}

void item_key(char (&key)[32], int n, const char* what) {
    std::snprintf(key, sizeof key, "ITEM_%d_%s", n, what);
}

void load_item_from(ini_inforec* document, int n, bbsb& entry) {
    char key[32];
    char value[item_value_capacity + 1];
    item_key(key, n, "DESC");
    read_setting(key, placeholder_description, value, item_value_capacity, document);
    // Copied before `value` is reused for the command; of 50 bytes read, at most 49 fit here.
    copy_cut(entry.description, sizeof entry.description, value);
    item_key(key, n, "COMM");
    read_setting(key, placeholder_command, value, item_value_capacity, document);
    copy_cut(entry.command, sizeof entry.command, value);
}

std::int16_t items_from_count(const char* item_list) {
    long count = std::strtol(item_list, nullptr, 10);
    // "65537" keeps 1 and gives 2; "40000" becomes -25536 and gives -25535.
    return static_cast<std::int16_t>(static_cast<std::int16_t>(count) + 1);
}

bool unconfigured(const bbsb& entry) {
    return std::strcmp(entry.description, placeholder_description) == 0;
}

}  // namespace korval
