#include "menu/settings.h"

#include <cstdio>
#include <cstring>

#include "ini/ini.h"
#include "menu/korval.h"

namespace korval {

namespace {
constexpr int item_value_capacity = 50;
}

void copy_cut(char* dest, std::size_t capacity, const char* source) {
    std::size_t length = strnlen(source, capacity - 1);
    std::memcpy(dest, source, length);
    dest[length] = '\0';
}

bool read_setting(const char* key, const char* fallback, char* value, int max_value) {
    copy_cut(value, static_cast<std::size_t>(max_value) + 1, fallback);
    return get_ini_value(ini_file, ini_section, key, value, max_value) != -1;
}

void item_key(char (&key)[32], int n, const char* what) {
    std::snprintf(key, sizeof key, "ITEM_%d_%s", n, what);
}

bool load_item(int n) {
    char key[32];
    char value[item_value_capacity + 1];
    item_key(key, n, "DESC");
    bool loaded = read_setting(key, placeholder_description, value, item_value_capacity);
    copy_cut(item[n].description, sizeof item[n].description, value);
    item_key(key, n, "COMM");
    loaded = read_setting(key, placeholder_command, value, item_value_capacity) && loaded;
    copy_cut(item[n].command, sizeof item[n].command, value);
    return loaded;
}

}  // namespace korval
