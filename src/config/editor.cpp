// The item editor: the sysop picks an item by number on the menu screen,
// types its description and command line in a dialog, and ESC saves the
// items to KORVAL.INI.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "config/config.h"
#include "ini/ini.h"
#include "menu/korval.h"
#include "menu/menu.h"
#include "menu/settings.h"
#include "screen/kit.h"

namespace korval {
namespace {

constexpr int first_option = 1;
constexpr int last_option = 12;  // items 10 to 12 have no slot but can be edited

constexpr int typed_chars = 40;  // the most characters typed per field
constexpr int option_chars = 3;  // the most characters typed for an option number
// The most bytes a field's text may take: what an item's description holds,
// and what a read of a command keeps.  Only UTF-8 text of more than one
// byte a character can reach them within the 40 characters.
constexpr std::size_t description_room = sizeof(bbsb::description) - 1;
constexpr std::size_t command_room = 50;
// A ";" would start a comment in KORVAL.INI, cutting the value when it is
// read back: neither field takes one.
constexpr std::u32string_view field_refuses = U";";

constexpr int prompt_attr = 31;
constexpr int hint_attr = 30;
constexpr int dialog_attr = 31;
constexpr int current_value_attr = 30;
constexpr int shadow_attr = 7;

// Reads NUMBER_ITEMS, then replaces items 1 to 12 of the table with the
// file's values, on one load of KORVAL.INI.  The count is read only so that
// a new file lists it ahead of the item keys (the save counts the
// configured items afresh); missing keys are added with their placeholders
// in one save.  False when the file could not be loaded: the table is then
// left as it was.  A save that fails leaves the file without the
// placeholders, which the editor does not need there.
bool load_items(const file_platform::file_ops& files) {
    ini_document doc(ini_file, files);
    if (!doc.loaded()) return false;
    char count[item_list_capacity + 1];
    read_setting("NUMBER_ITEMS", default_item_count, count, item_list_capacity, doc.info());
    for (int n = first_option; n <= last_option; ++n) load_item_from(doc.info(), n, item[n]);
    doc.save();
    return true;
}

bool is_configured(const bbsb& entry) {
    return std::strstr(entry.description, placeholder_description) == nullptr;
}

}  // namespace

int count_configured(const bbsb* entries) {
    int count = 1;
    for (int n = first_option; n <= last_option && is_configured(entries[n]); ++n) count = n;
    return count;
}

namespace {

void write_item(ini_inforec* document, int n) {
    char key[32];
    item_key(key, n, "DESC");
    write_setting(key, item[n].description, document);
    item_key(key, n, "COMM");
    write_setting(key, item[n].command, document);
}

// Loads KORVAL.INI as it is now, so that lines changed by hand while the
// editor was open are kept, writes the count and the items up to the count
// on it, and saves it once.  Items after the count keep what the file
// holds.  True when the file holds them (saved, or already as they were);
// the store records why when not.
bool save_items(const file_platform::file_ops& files) {
    int count = count_configured(item);
    char count_text[16];
    std::snprintf(count_text, sizeof count_text, "%d", count);
    clear_ini_failure();
    ini_document doc(ini_file, files);
    if (!doc.loaded()) return false;
    write_setting("NUMBER_ITEMS", count_text, doc.info());
    for (int n = first_option; n <= count; ++n) write_item(doc.info(), n);
    return doc.save() == 1;
}

// Reads a line into `buffer` at the active window's cursor.  Returns false
// when the line ended with ESC (`buffer` is then empty) or could not be read.
template <std::size_t size>
bool read_line(char (&buffer)[size]) {
    buffer[0] = '\0';
    int result = wgetns(buffer, static_cast<int>(size) - 1);
    return result == 0 && _winfo.errno_ == 0;
}

// Closes the windows opened above `depth`, so that every pass starts from
// the same stack.
void close_windows_above(int depth) {
    Kit* kit = current_kit();
    while (kit != nullptr && kit->open_windows() > depth && wclose() == 0) {
    }
}

int open_window_count() {
    Kit* kit = current_kit();
    return kit != nullptr ? kit->open_windows() : 0;
}

// Asks for an option number in the prompt box.  Returns false on ESC.
bool ask_option(char (&typed)[option_chars + 1]) {
    wactiv(window_4);
    wcclear(prompt_attr);
    wcenters(0, prompt_attr, "Pick An Option To Change! ");
    wmessage("[ Hit [ESC] to End! ]", 1, 19, hint_attr);
    wgotoxy(0, 42);
    return read_line(typed);
}

// Converts the option as typed: leading blanks, a sign and digits; any other
// text reads as 0.  Only 1 to 12 name an item the editor may touch.
int option_number(const char* typed) {
    long n = std::atol(typed);
    return n >= first_option && n <= last_option ? static_cast<int>(n) : 0;
}

void show_current_value(int row, const char* value) {
    char line[80];
    std::snprintf(line, sizeof line, "Current Value = %s", value);
    wcenters(row, current_value_attr, line);
}

void open_dialog(int k) {
    window_17 = wopen(5, 5, 15, 75, box_double, dialog_attr, dialog_attr);
    wshadow(shadow_attr);
    char title[40];
    std::snprintf(title, sizeof title, "[ Configure Option # %d ]", k);
    wtitle(title, title_centre, dialog_attr);
}

// A field of the option dialog: its row, where its input starts, its
// prompt and the most bytes its text may take.
struct Field {
    int row;
    int input_col;
    const char* prompt_format;
    std::size_t room;
};
constexpr Field description_field{2, 34, "Enter Program Description #%d : ", description_room};
constexpr Field command_field{6, 35, "Enter Program Command Line #%d : ", command_room};

// The text typed into a field: 40 characters in at most a field's room.
using FieldText = char[std::max(description_room, command_room) + 1];

// Asks for a field of item k: the prompt at (row, 2), the current value
// centred two rows above, the input at (row, input_col).  Returns false on
// ESC; `typed` is then empty.
bool ask_field(const Field& field, int k, const char* current, FieldText& typed) {
    char prompt[48];
    std::snprintf(prompt, sizeof prompt, field.prompt_format, k);
    wgotoxy(field.row, 2);
    wputs(prompt);
    show_current_value(field.row - 2, current);
    wgotoxy(field.row, field.input_col);
    typed[0] = '\0';
    int result = wgetns(typed, typed_chars, field.room + 1, field_refuses);
    return result == 0 && _winfo.errno_ == 0;
}

// Edits item k in the option dialog.  Returns false when ESC at the
// description prompt ends the editing; the dialog then stays open and
// nothing typed in it is applied.
bool option_dialog(int k) {
    FieldText typed;
    open_dialog(k);
    if (!ask_field(description_field, k, item[k].description, typed)) return false;
    if (typed[0] != '\0') copy_cut(item[k].description, sizeof item[k].description, typed);
    // ESC here empties the input, which keeps the command like an empty Enter.
    ask_field(command_field, k, item[k].command, typed);
    if (typed[0] != '\0') copy_cut(item[k].command, sizeof item[k].command, typed);
    wclose();
    return true;
}

// One pass: the menu screen in its configuration form, the option prompt
// and, for an option of 1 to 12, its dialog.  Returns false when the
// editing ends.
bool editing_pass(int depth) {
    close_windows_above(depth);
    draw_box();
    char typed[option_chars + 1];
    if (!ask_option(typed)) return false;
    int k = option_number(typed);
    return k == 0 || option_dialog(k);
}

}  // namespace

void working() {
    wopen(5, 9, 7, 70, box_double, 78, 206);
    wshadow(shadow_attr);
    wcenters(0, 206, "Working....");
    // The kit shows its screen before a wait, and none comes until the
    // files are read or written: the notice goes out now.
    if (Kit* kit = current_kit()) kit->present();
}

bool config_korval(const file_platform::file_ops& files) {
    int depth = open_window_count();
    showcur();
    // The notice stands while the file is read and written.
    working();
    bool loaded = load_items(files);
    wclose();
    // Without the file's items, editing and saving the table would
    // overwrite them with placeholders and cut the count.
    if (!loaded) return false;
    while (editing_pass(depth)) {
    }
    working();
    bool saved = save_items(files);
    wclose();
    return saved;
}

}  // namespace korval
