// Key operations of the INI store: reading, replacing and inserting key lines
// in a loaded document, and their one-shot forms on a file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ini/ini.h"
#include "ini/text.h"

namespace korval {

namespace {

// A formatted piece of text that a key operation writes: at most one line.
struct piece {
    char text[ini_line_length + 1];
    long length;
};

// Formats "%s = %s\n".  False when the line would pass the line length.
bool format_key_line(piece& line, const char* indent, const char* value) {
    int n = std::snprintf(line.text, sizeof line.text, "%s = %s\n", indent, value);
    line.length = n;
    return n >= 0 && n <= ini_line_length;
}

// Formats "\n[%s]\n".  False when the header would pass the line length.
bool format_header(piece& header, const char* area) {
    int n = std::snprintf(header.text, sizeof header.text, "\n[%s]\n", area);
    header.length = n;
    return n >= 0 && n <= ini_line_length;
}

// The end of the text as the scans see it: the first NUL.  It is the text's
// length unless the file held NUL bytes; whatever follows such a NUL is kept
// untouched behind everything the store writes.
long text_end(const ini_inforec* ini_info) {
    return static_cast<long>(std::strlen(ini_info->ini));
}

// Replaces `removed` characters at `at` with the text of `with`, growing the
// buffer once when the result would not fit.  Returns false, changing
// nothing, when there is no room.
bool splice(ini_inforec* ini_info, long at, long removed, const char* with, long length) {
    long new_size = ini_info->fsize - removed + length;
    if (new_size >= ini_info->allocated && increase_ini_allocation(ini_info) == nullptr)
        return false;
    char* text = ini_info->ini;
    long tail = ini_info->fsize - (at + removed) + 1;  // the terminator included
    std::memmove(text + at + length, text + at + removed, static_cast<std::size_t>(tail));
    std::memcpy(text + at, with, static_cast<std::size_t>(length));
    ini_info->fsize = new_size;
    return true;
}

// Adds `p` at the end of the text.  A last line without its line end gets
// one first, so that the new line is never joined to it.
bool append(ini_inforec* ini_info, const piece& p) {
    long end = text_end(ini_info);
    const char* text = ini_info->ini;
    bool joins = p.text[0] != '\n' && end > ini_text::text_start(text) && text[end - 1] != '\n';
    if (!joins) return splice(ini_info, end, 0, p.text, p.length);
    piece ended;
    ended.text[0] = '\n';
    std::memcpy(ended.text + 1, p.text, static_cast<std::size_t>(p.length));
    return splice(ini_info, end, 0, ended.text, p.length + 1);
}

// Where the section's lines begin; the end of the text when it is missing.
// An empty `area` stands for no section at all.
long section_start(const ini_inforec* ini_info, const char* area) {
    return area[0] != '\0' ? find_ini_area(ini_info->ini, area, ini_info->encoding)
                           : text_end(ini_info);
}

bool section_missing(const ini_inforec* ini_info, long start) {
    return start >= text_end(ini_info);
}

// Appends the section's header (unless `area` is empty) and the key line.
// Sets changes_made once the key line is in.  Returns false when the line is
// too long or a piece finds no room (a header already added then stays).
bool append_section_and_key(ini_inforec* ini_info, const char* area, const char* indent,
                            const char* value) {
    piece header;
    piece line;
    bool with_header = area[0] != '\0';
    if (!format_key_line(line, indent, value) || (with_header && !format_header(header, area)))
        return false;
    if (with_header && !append(ini_info, header)) return false;
    if (!append(ini_info, line)) return false;
    ini_info->changes_made = 1;
    return true;
}

// Where the scan of a section for a key stopped.
enum class key_place { found, section_end, next_section };

struct key_position {
    key_place place;
    long line_start;                  // where the stopping line begins
    long line_end;                    // found: past the key's line
    char value[ini_part_length + 1];  // found: the line's value part
};

// Scans the section's lines from `start` for the first key line of `indent`,
// lines taken as in `encoding`.
key_position find_key(const char* ini, text::Encoding encoding, long start, const char* indent) {
    key_position where{};
    char line[ini_line_length + 1];
    char key[ini_part_length + 1];
    long pos = start;
    for (;;) {
        where.line_start = pos;
        if (get_ini_line(line, ini_line_length, &pos, ini, encoding) == nullptr) {
            where.place = key_place::section_end;
            return where;
        }
        strip_string(line);
        if (line[0] == '[') {
            where.place = key_place::next_section;
            return where;
        }
        break_up_ini(line, key, where.value, encoding);
        if (ini_text::same_name(key, indent)) {
            where.place = key_place::found;
            where.line_end = pos;
            return where;
        }
    }
}

// Writes "indent = value" where the scan of the section at `start` stopped
// (`key`): over the key's old line, directly under the section's header when
// another section follows, or as the text's new last line.  Sets
// changes_made when the line was written; a line that is too long or finds
// no room is not, and the document is left as it was.
void write_key_line(ini_inforec* ini_info, long start, const key_position& key, const char* indent,
                    const char* value) {
    piece line;
    if (!format_key_line(line, indent, value)) return;
    bool written = false;
    switch (key.place) {
        case key_place::found:  // replaced where it stands; room is tested before the old line goes
            written = splice(ini_info, key.line_start, key.line_end - key.line_start, line.text,
                             line.length);
            break;
        case key_place::next_section:  // directly under the section's own header
            written = splice(ini_info, start, 0, line.text, line.length);
            break;
        case key_place::section_end:  // the section is the text's last: its new last line
            written = append(ini_info, line);
            break;
    }
    if (written) ini_info->changes_made = 1;
}

// Copies at most max_value bytes of `found` (never half a character of
// `encoding`), NUL-filling the rest of the max_value + 1 bytes of `value`.
void copy_value(char* value, const char* found, int max_value, text::Encoding encoding) {
    if (max_value < 0) return;
    std::size_t length =
        text::cut_length(found, std::strlen(found), static_cast<std::size_t>(max_value), encoding);
    std::memcpy(value, found, length);
    std::memset(value + length, '\0', static_cast<std::size_t>(max_value) - length + 1);
}

void format_number(char (&text)[24], long value) {
    std::snprintf(text, sizeof text, "%ld", value);
}

}  // namespace

// --- String keys --------------------------------------------------------------

long find_ini_key(const char* ini, const char* area, const char* indent, text::Encoding encoding) {
    long start = find_ini_area(ini, area, encoding);
    if (start >= static_cast<long>(std::strlen(ini))) return -1;
    key_position key = find_key(ini, encoding, start, indent);
    return key.place == key_place::found ? key.line_start : -1;
}

int read_ini_string(ini_inforec* ini_info, const char* area, const char* indent, char* value,
                    int max_value) {
    long start = section_start(ini_info, area);
    if (section_missing(ini_info, start))
        return append_section_and_key(ini_info, area, indent, value) ? 2 : 0;
    key_position key = find_key(ini_info->ini, ini_info->encoding, start, indent);
    if (key.place != key_place::found) {
        write_key_line(ini_info, start, key, indent, value);
        return 3;
    }
    if (key.value[0] != '\0') copy_value(value, key.value, max_value, ini_info->encoding);
    return 1;
}

void set_ini_string(ini_inforec* ini_info, const char* area, const char* indent,
                    const char* value) {
    long start = section_start(ini_info, area);
    if (section_missing(ini_info, start)) {
        append_section_and_key(ini_info, area, indent, value);
        return;
    }
    write_key_line(ini_info, start, find_key(ini_info->ini, ini_info->encoding, start, indent),
                   indent, value);
}

int get_ini_value(const char* fname, const char* area, const char* indent, char* value,
                  int max_value) {
    ini_document doc(fname);
    if (!doc.loaded()) return -1;
    read_ini_string(doc.info(), area, indent, value, max_value);
    doc.save();
    return 1;
}

int put_ini_value(const char* fname, const char* area, const char* indent, const char* value) {
    ini_document doc(fname);
    if (!doc.loaded()) return -1;
    set_ini_string(doc.info(), area, indent, value);
    doc.save();
    return 1;
}

// --- Number keys ----------------------------------------------------------------

long read_ini_number(ini_inforec* ini_info, const char* area, const char* indent, long value) {
    char default_text[24];
    format_number(default_text, value);
    long start = section_start(ini_info, area);
    if (section_missing(ini_info, start)) {
        append_section_and_key(ini_info, area, indent, default_text);
        return value;
    }
    key_position key = find_key(ini_info->ini, ini_info->encoding, start, indent);
    if (key.place != key_place::found) {
        // Marked changed even when the insertion finds no room.
        ini_info->changes_made = 1;
        write_key_line(ini_info, start, key, indent, default_text);
        return value;
    }
    return std::strtol(key.value, nullptr, 10);
}

void set_ini_number(ini_inforec* ini_info, const char* area, const char* indent, long value) {
    char text[24];
    format_number(text, value);
    set_ini_string(ini_info, area, indent, text);
}

int get_ini_number(const char* fname, const char* area, const char* indent, int default_value) {
    ini_document doc(fname);
    if (!doc.loaded()) return -1;
    long number = read_ini_number(doc.info(), area, indent, default_value);
    doc.save();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(number));
}

int put_ini_number(const char* fname, const char* area, const char* indent, long value) {
    ini_document doc(fname);
    if (!doc.loaded()) return -1;
    set_ini_number(doc.info(), area, indent, value);
    doc.save();
    return 1;
}

// --- Yes/no keys ------------------------------------------------------------------

namespace {

constexpr int yes_no_length = 50;

// The default text, cut to fit the yes/no working buffer.
void copy_default(char (&buffer)[yes_no_length + 1], const char* value) {
    std::strncpy(buffer, value, yes_no_length);
    buffer[yes_no_length] = '\0';
}

int yes_no(const char* text) {
    for (const char* yes : {"YES", "TRUE", "1"}) {
        if (ini_text::same_name(text, yes)) return 1;
    }
    for (const char* no : {"NO", "FALSE", "0"}) {
        if (ini_text::same_name(text, no)) return 0;
    }
    return -1;
}

}  // namespace

int read_ini_boolean(ini_inforec* ini_info, const char* area, const char* indent,
                     const char* value) {
    char buffer[yes_no_length + 1];
    copy_default(buffer, value);
    read_ini_string(ini_info, area, indent, buffer, yes_no_length);
    return yes_no(buffer);
}

int get_ini_boolean(const char* fname, const char* area, const char* indent, const char* value) {
    char buffer[yes_no_length + 1];
    copy_default(buffer, value);
    get_ini_value(fname, area, indent, buffer, yes_no_length);
    return yes_no(buffer);
}

}  // namespace korval
