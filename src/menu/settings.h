// KORVAL.INI's settings as the start-up and the item editor read and write
// them, on the one document of a run of calls (ini_document).
#pragma once

#include <cstddef>
#include <cstdint>

#include "menu/korval.h"

namespace korval {

struct ini_inforec;

// The keys' defaults and the most characters each read takes.
inline constexpr const char* default_bbs_name = "YOUR NAME HERE";
inline constexpr int bbs_name_capacity = 70;
inline constexpr const char* default_item_count = "1";
inline constexpr int item_list_capacity = 13;
inline constexpr int item_value_capacity = 50;  // a description or a command
// The most items loaded; a larger count is taken as 9 and written back.
inline constexpr std::int16_t most_items_loaded = 12;
inline constexpr const char* clamped_item_count = "9";

// Copies `source` into `dest` of `capacity` bytes (terminator included),
// keeping what fits, and never half a character of ini_encoding.
void copy_cut(char* dest, std::size_t capacity, const char* source);

// Reads `key` of the KORVAL section of the loaded `document` into `value`
// (max_value + 1 bytes): the document's value, or `fallback` when the key is
// missing (it is then added to the document with `fallback`) or empty.
// Nothing is saved: the caller saves the document (ini_document::save) at
// the end of its run of calls.
void read_setting(const char* key, const char* fallback, char* value, int max_value,
                  ini_inforec* document);

// Sets `key` of the KORVAL section of the loaded `document` to `value`.
void write_setting(const char* key, const char* value, ini_inforec* document);

// Formats the key of item n's `what` ("DESC" or "COMM"): "ITEM_<n>_<what>".
void item_key(char (&key)[32], int n, const char* what);

// Loads item n's description (at most 49 characters kept) and command (at
// most 50 read) from the loaded `document` into `entry`, the placeholders
// standing in for missing keys, which are added to the document.
void load_item_from(ini_inforec* document, int n, bbsb& entry);

// `items` for the count text `item_list`, as NUMBER_ITEMS is read: decimal
// with leading blanks and a sign, up to the first other character, no
// digits giving 0; only the low 16 bits kept; plus one.
std::int16_t items_from_count(const char* item_list);

// True when `entry` is unconfigured for the start-up: its description is
// exactly the placeholder.
bool unconfigured(const bbsb& entry);

}  // namespace korval
