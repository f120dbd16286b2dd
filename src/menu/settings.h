// KORVAL.INI's settings as the start-up and the item editor read them, each
// read one one-shot access of the INI store.
#pragma once

#include <cstddef>

namespace korval {

// Copies `source` into `dest` of `capacity` bytes (terminator included),
// keeping what fits.
void copy_cut(char* dest, std::size_t capacity, const char* source);

// Reads `key` of the KORVAL section into `value` (max_value + 1 bytes): the
// file's value, or `fallback` when the key is missing (it is then added to
// the file with `fallback`), empty, or the file cannot be loaded.  Returns
// false when the file could not be loaded.
bool read_setting(const char* key, const char* fallback, char* value, int max_value);

// Formats the key of item n's `what` ("DESC" or "COMM"): "ITEM_<n>_<what>".
void item_key(char (&key)[32], int n, const char* what);

// Loads item n's description (at most 49 characters kept) and command (at
// most 50 read) into item[n], the placeholders standing in for missing keys,
// which are added to the file.  Returns false when a read could not load
// the file.
bool load_item(int n);

}  // namespace korval
