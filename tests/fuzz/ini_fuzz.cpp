// Fuzz target of the INI store.
//
// An input is a KORVAL.INI as it may stand on disk, optionally followed by a
// script of store calls after a line "#ops":
//
//     [KORVAL]
//     BBS_NAME = The Board
//     #ops
//     r|KORVAL|BBS_NAME|YOUR NAME HERE|70
//     s|KORVAL|ITEM_1_DESC|Main Board
//     w
//
// Without a script, the calls of a boot and of an editor save are made.  The
// text is put in a file held in memory (memory_files.h) and loaded with
// open_ini_file; every call is followed by checks of what the store promises
// whatever the input:
// - the document's invariants: fsize < allocated <= 65535, the text
//   NUL-terminated at fsize, the buffer as large as `allocated` (read at its
//   last byte, so that AddressSanitizer sees a short one);
// - no line lost or joined: the lines of the text after the call are the
//   lines before it with at most the one key line the call replaced taken
//   out, and only the pieces the call writes (its key line, its section
//   header, the blank line before a header) put in;
// - changes_made set whenever a key line went in, and never cleared;
// - bytes the scans never see (a UTF-8 byte order mark, whatever follows a
//   NUL byte) kept as they were;
// - bytes from a Ctrl-Z on, when more than blanks follow it, kept as the
//   document's tail and written back by every save after the text, byte
//   for byte;
// - a save writes the text with CR LF line ends, leaves no other file
//   and no descriptor behind, and the reloaded document holds the same
//   text, so it reads back the same values; a save too large to load again
//   is refused and the file left as it was;
// - a one-shot call changes the file only as the call may change the text,
//   a one-shot read that changes nothing does not rewrite it, and one on a
//   file too large to load fails and leaves it alone.
// A failed check prints what failed and aborts.
//
// Script lines, fields separated by "|" (missing fields are empty):
//   r|area|key|default|max   read_ini_string     s|area|key|value   set_ini_string
//   n|area|key|number        read_ini_number     N|area|key|number  set_ini_number
//   b|area|key|default       read_ini_boolean    f|area             find_ini_area
//   x|area|key|count|fill    set_ini_string of `count` (at most 8, and 32 in
//                            all fills of a script) keys key0, key1, ... with
//                            `fill` repeated to 200 characters
//   g                        increase_ini_allocation
//   w                        save, reload, compare
//   G|area|key|default|max   get_ini_value       P|area|key|value   put_ini_value
//   I|area|key|number        get_ini_number      J|area|key|number  put_ini_number
//   B|area|key|default       get_ini_boolean
// Fields lose CR and Ctrl-Z bytes and end at a NUL: a file cannot hold a CR
// or a Ctrl-Z in a value (loading drops the one and stops at the other), and
// the store's callers pass C strings.
#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/memory_files.h"
#include "ini/ini.h"

namespace korval::fuzz {
namespace {

[[noreturn]] void fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("ini_fuzz: check failed: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

// --- Files ----------------------------------------------------------------------

// The file under test lives in memory (memory_files.h): no call of the store
// reaches the system, and nothing is left behind between executions.
const std::string& ini_path() {
    static const std::string path = "/korval-memory/KORVAL.INI";
    return path;
}

std::string read_file(const std::string& path) {
    return memory_file(path).value_or("");
}

void write_file(const std::string& path, const std::string& bytes) {
    clear_memory_files();
    put_memory_file(path, bytes);
}

ino_t inode_of(const std::string& path) {
    return memory_inode(path);
}

std::string folder_listing() {
    std::string names;
    for (const std::string& name : memory_file_names()) names += (names.empty() ? "" : " ") + name;
    return names.empty() ? "nothing" : names;
}

// A save or a one-shot call leaves KORVAL.INI alone in its folder, and no
// descriptor open.
void require_no_stray_files() {
    std::vector<std::string> names = memory_file_names();
    if (names.size() != 1 || names.front() != ini_path())
        fail("the folder holds %s, not KORVAL.INI alone", folder_listing().c_str());
    if (open_memory_descriptors() != 0)
        fail("%d descriptors left open", open_memory_descriptors());
}

std::string errno_text(int error) {
    return std::to_string(error) + " (" + std::strerror(error) + ")";
}

// The text as a save puts it on disk: every LF as CR LF.
std::string dos_text(const std::string& text) {
    std::string disk;
    disk.reserve(text.size() + text.size() / 8);
    std::size_t from = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', from)) {
        disk.append(text, from, lf - from).append("\r\n");
        from = lf + 1;
    }
    return disk.append(text, from, std::string::npos);
}

// True when the bytes are what a save writes: every LF after a CR, every CR
// before an LF, no Ctrl-Z.
bool is_dos_text(const std::string& disk) {
    if (disk.find('\x1a') != std::string::npos) return false;
    for (std::size_t cr = disk.find('\r'); cr != std::string::npos; cr = disk.find('\r', cr + 1))
        if (cr + 1 == disk.size() || disk[cr + 1] != '\n') return false;
    for (std::size_t lf = disk.find('\n'); lf != std::string::npos; lf = disk.find('\n', lf + 1))
        if (lf == 0 || disk[lf - 1] != '\r') return false;
    return true;
}

// The bytes of a file from its first Ctrl-Z on, when anything but blanks
// follows it; else nothing.  A load keeps them, every save writes them back.
std::string written_tail(const std::string& disk) {
    std::size_t ctrl_z = disk.find('\x1a');
    if (ctrl_z == std::string::npos) return "";
    bool written = std::any_of(disk.begin() + static_cast<long>(ctrl_z) + 1, disk.end(),
                               [](char c) { return c != ' ' && (c < '\t' || c > '\r'); });
    return written ? disk.substr(ctrl_z) : "";
}

// The file's bytes before its tail.
std::string before_tail(const std::string& disk) {
    return disk.substr(0, disk.size() - written_tail(disk).size());
}

// --- The document under test -------------------------------------------------------

// Owns a loaded document; `loaded` is false when the load refused the file.
struct document {
    ini_inforec info{};
    bool loaded = false;
    // The text of a file the store saved (as loaded or saved since); empty
    // while the file is still the input's own bytes.
    std::optional<std::string> on_disk;
    int load_error = 0;  // errno after the last load
    // Keys the script's fills may still add: each key scans the whole text,
    // so all fills together are bounded (large texts come from large inputs).
    long keys_to_fill = 32;

    document() = default;
    document(const document&) = delete;
    document& operator=(const document&) = delete;
    ~document() { release(); }

    bool load(const std::string& path) {
        release();
        errno = 0;
        loaded = open_ini_file(path.c_str(), &info) != nullptr;
        load_error = errno;
        if (open_memory_descriptors() != 0)
            fail("a load left %d descriptors open", open_memory_descriptors());
        if (loaded && info.ini == nullptr)
            fail("open_ini_file returned a buffer the record does not hold");
        on_disk.reset();
        return loaded;
    }
    void release() {
        if (loaded) free_ini_info(&info);
        loaded = false;
    }
    std::string text() const { return std::string(info.ini, static_cast<std::size_t>(info.fsize)); }
    std::string tail() const {
        return info.tail ? std::string(info.tail, static_cast<std::size_t>(info.tail_size)) : "";
    }
};

// What a failed load left to see: the file and its folder as they are now,
// and whether loading again succeeds (a failure that passes points outside
// the store).
std::string load_failure_report(int load_error) {
    std::string report = "errno " + errno_text(load_error) + " after the load; the file holds " +
                         std::to_string(read_file(ini_path()).size()) + " bytes; the folder " +
                         folder_listing() + "; " + std::to_string(open_memory_descriptors()) +
                         " descriptors open; ";
    ini_inforec again{};
    errno = 0;
    bool loads = open_ini_file(ini_path().c_str(), &again) != nullptr;
    int error = errno;
    if (loads) free_ini_info(&again);
    return report + (loads ? "loading again succeeds (" + std::to_string(again.fsize) + " bytes)"
                           : "loading again fails, errno " + errno_text(error));
}

void require_invariants(const ini_inforec& info) {
    if (info.ini == nullptr) fail("document without a buffer");
    if (info.fsize < 0 || info.fsize >= info.allocated)
        fail("fsize %ld not below allocated %ld", info.fsize, info.allocated);
    if (info.allocated > ini_max_allocation) fail("allocated %ld passes 65535", info.allocated);
    if (info.ini[info.fsize] != '\0') fail("text not NUL-terminated at fsize %ld", info.fsize);
    if (info.changes_made != 0 && info.changes_made != 1)
        fail("changes_made is %d", info.changes_made);
    // A buffer shorter than `allocated` is an overflow that AddressSanitizer reports here.
    volatile char last = info.ini[info.allocated - 1];
    (void)last;
}

// --- Lines as the scans see them --------------------------------------------------------

// Where the scans start: past a UTF-8 byte order mark.
std::size_t lines_begin(const std::string& text) {
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

// Where the scans stop: the first NUL, or the end.
std::size_t lines_end(const std::string& text) {
    std::size_t nul = text.find('\0');
    return nul == std::string::npos ? text.size() : nul;
}

// The lines of text[begin, end), `begin` being the start of a line: 255
// characters at a time, the rest of a longer line being a line of its own.
// A line of exactly 255 characters still owns the LF that follows it.  Line
// ends are not part of the lines.
std::vector<std::string> scanned_lines(const std::string& text, std::size_t begin,
                                       std::size_t end) {
    std::vector<std::string> lines;
    std::size_t at = begin;
    while (at < end) {
        std::size_t from = at;
        while (at < end && at - from < static_cast<std::size_t>(ini_line_length) &&
               text[at] != '\n')
            ++at;
        lines.push_back(text.substr(from, at - from));
        if (at < end && text[at] == '\n') ++at;
    }
    return lines;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string stripped(const std::string& s) {
    std::size_t from = 0;
    std::size_t to = s.size();
    while (from < to && is_blank(s[from])) ++from;
    while (to > from && is_blank(s[to - 1])) --to;
    return s.substr(from, to - from);
}

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// The key of a key line: before the first "=", comment cut, blanks
// stripped, at most 127 characters.
std::string key_of(const std::string& line) {
    std::string text = stripped(line.substr(0, line.find(';')));
    std::string key = stripped(text.substr(0, text.find('=')));
    return stripped(key.substr(0, static_cast<std::size_t>(ini_part_length)));
}

// --- What one call may do to the text ------------------------------------------------------

// The pieces a call may write and whether it may replace a line of its key.
struct allowed_edit {
    std::string key;
    std::string key_line;  // "key = value", without its line end
    std::string header;    // "[area]", empty when the call has no section
    bool may_replace = false;
};

// The lines before and after, cut down to the block that differs.
struct line_change {
    std::vector<std::string> removed;
    std::vector<std::string> inserted;
};

// The stretch of both texts that holds every difference, bounded by line
// starts: from the start of the text line with the first differing byte to
// just past the first line end of the bytes both texts end with.  Around it
// both texts hold the same whole lines, so comparing the lines inside tells
// which lines a call took out and put in, without splitting 64 KB of text
// at every call.
struct stretch {
    std::size_t from, old_to, new_to;
};

// How many bytes a[from...] and b[from...] share, at most `most`; compared a
// block at a time, which is much faster than byte by byte under the
// sanitizers.
std::size_t shared_ahead(const char* a, const char* b, std::size_t most) {
    constexpr std::size_t block = 4096;
    std::size_t same = 0;
    while (most - same >= block && std::memcmp(a + same, b + same, block) == 0) same += block;
    while (same < most && a[same] == b[same]) ++same;
    return same;
}

// How many bytes the texts ending just before a_end and b_end share, at
// most `most`.
std::size_t shared_behind(const char* a_end, const char* b_end, std::size_t most) {
    constexpr std::size_t block = 4096;
    std::size_t same = 0;
    while (most - same >= block &&
           std::memcmp(a_end - same - block, b_end - same - block, block) == 0)
        same += block;
    while (same < most &&
           a_end[-1 - static_cast<long>(same)] == b_end[-1 - static_cast<long>(same)])
        ++same;
    return same;
}

stretch differing_stretch(const std::string& before, const std::string& after) {
    std::size_t begin = lines_begin(before);
    std::size_t old_end = lines_end(before);
    std::size_t new_end = std::max(lines_end(after), begin);
    std::size_t same = begin + shared_ahead(before.data() + begin, after.data() + begin,
                                            std::min(old_end, new_end) - begin);
    std::size_t from = same;
    while (from > begin && before[from - 1] != '\n') --from;
    std::size_t tail = shared_behind(before.data() + old_end, after.data() + new_end,
                                     std::min(old_end, new_end) - from);
    std::size_t line_end = before.find('\n', old_end - tail);
    if (line_end == std::string::npos || line_end >= old_end) return {from, old_end, new_end};
    std::size_t kept = old_end - (line_end + 1);
    return {from, old_end - kept, new_end - kept};
}

line_change changed_lines(const std::string& before, const std::string& after) {
    // Both from where the old text's lines begin: a key line that starts
    // with the bytes of a byte order mark is still the line that was written.
    stretch differs = differing_stretch(before, after);
    std::vector<std::string> old_lines = scanned_lines(before, differs.from, differs.old_to);
    std::vector<std::string> new_lines = scanned_lines(after, differs.from, differs.new_to);
    std::size_t shorter = std::min(old_lines.size(), new_lines.size());
    std::size_t prefix = 0;
    while (prefix < shorter && old_lines[prefix] == new_lines[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix &&
           old_lines[old_lines.size() - 1 - suffix] == new_lines[new_lines.size() - 1 - suffix])
        ++suffix;
    line_change change;
    change.removed.assign(old_lines.begin() + static_cast<long>(prefix),
                          old_lines.end() - static_cast<long>(suffix));
    change.inserted.assign(new_lines.begin() + static_cast<long>(prefix),
                           new_lines.end() - static_cast<long>(suffix));
    return change;
}

// True when the key line went in.
bool require_only_allowed_lines(const line_change& change, const allowed_edit& edit,
                                const char* call) {
    // A key line that reads "[area]" cannot be told from the header.
    bool alike = edit.key_line == edit.header;
    int key_lines = 0, headers = 0, blanks = 0;
    for (const std::string& line : change.inserted) {
        if (line == edit.key_line)
            ++key_lines;
        else if (!edit.header.empty() && line == edit.header)
            ++headers;
        else if (line.empty())
            ++blanks;
        else
            fail("%s: line \"%s\" appeared (a line joined, or text the call does not write)", call,
                 line.c_str());
    }
    if (alike && key_lines == 2) key_lines = headers = 1;
    if (key_lines > 1 || headers > 1 || blanks > (alike ? 1 : headers))
        fail("%s: pieces written twice", call);
    if (change.removed.size() > 1) fail("%s: %zu lines lost", call, change.removed.size());
    if (change.removed.size() == 1) {
        const std::string& line = change.removed.front();
        if (!edit.may_replace || !same_name(key_of(line), edit.key))
            fail("%s: line \"%s\" lost", call, line.c_str());
        if (key_lines == 0)
            fail("%s: line \"%s\" taken out and nothing put in its place", call, line.c_str());
    }
    return key_lines == 1 && !alike;
}

// The bytes the scans never see stay as they were.
void require_unseen_bytes_kept(const std::string& before, const std::string& after,
                               const char* call) {
    if (after.compare(0, lines_begin(before), before, 0, lines_begin(before)) != 0)
        fail("%s: byte order mark changed", call);
    std::size_t old_end = lines_end(before);
    std::size_t new_end = lines_end(after);
    if (before.compare(old_end, std::string::npos, after, new_end, std::string::npos) != 0)
        fail("%s: bytes after the first NUL changed", call);
}

// Checks one call on a document: `before` is the text and changes_made
// before the call.  Returns true when the call's key line went in.
bool require_sound_edit(const document& doc, const std::string& before, int changes_before,
                        const allowed_edit& edit, const char* call) {
    require_invariants(doc.info);
    std::string after = doc.text();
    if (changes_before == 1 && doc.info.changes_made == 0) fail("%s: changes_made cleared", call);
    require_unseen_bytes_kept(before, after, call);
    bool written = require_only_allowed_lines(changed_lines(before, after), edit, call);
    if (written && doc.info.changes_made != 1)
        fail("%s: key line written but changes_made not set", call);
    return written;
}

// --- The script ---------------------------------------------------------------------------

struct call {
    char op = 0;
    std::vector<std::string> fields;  // after the op: area, key, then the rest

    const std::string& field(std::size_t i) const {
        static const std::string none;
        return i < fields.size() ? fields[i] : none;
    }
    const char* area() const { return field(0).c_str(); }
    const char* key() const { return field(1).c_str(); }
    long number(std::size_t i) const { return std::strtol(field(i).c_str(), nullptr, 10); }
};

// A field as a C string holding no byte a file cannot keep in a value.
std::string clean_field(const std::string& raw) {
    std::string field;
    for (char c : raw) {
        if (c == '\0') break;
        if (c != '\r' && c != '\x1a') field += c;
    }
    return field;
}

constexpr std::size_t max_calls = 32;

std::vector<call> parse_script(const std::string& script) {
    std::vector<call> calls;
    std::size_t at = 0;
    while (at < script.size() && calls.size() < max_calls) {
        std::size_t end = script.find('\n', at);
        if (end == std::string::npos) end = script.size();
        std::string line = script.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        call c;
        c.op = line[0];
        std::size_t from = line.find('|');
        while (from != std::string::npos) {
            std::size_t next = line.find('|', from + 1);
            c.fields.push_back(clean_field(
                line.substr(from + 1, next == std::string::npos ? next : next - from - 1)));
            from = next;
        }
        calls.push_back(c);
    }
    return calls;
}

// The calls of a boot (every start-up read) and of an editor save, and a
// few of the others.
const char* const boot_and_save_script =
    "r|KORVAL|BBS_NAME|YOUR NAME HERE|70\n"
    "r|KORVAL|NUMBER_ITEMS|1|13\n"
    "r|KORVAL|ITEM_1_DESC|PROGRAM DESCRIPTION HERE|50\n"
    "r|KORVAL|ITEM_1_COMM|PROGRAM COMMAND HERE|50\n"
    "r|KORVAL|ITEM_2_DESC|PROGRAM DESCRIPTION HERE|50\n"
    "r|KORVAL|ITEM_2_COMM|PROGRAM COMMAND HERE|50\n"
    "s|KORVAL|NUMBER_ITEMS|2\n"
    "s|KORVAL|ITEM_1_DESC|Main Board\n"
    "s|KORVAL|ITEM_1_COMM|CALL BBS.BAT\n"
    "n|KORVAL|NUMBER_ITEMS|1\n"
    "N|KORVAL|TIMEOUT|-10\n"
    "b|KORVAL|SOUND|yes\n"
    "P|KORVAL|ITEM_2_DESC|Maintenance\n";

// Splits an input into the file's bytes and the script after its "#ops" line.
void split_input(const std::string& input, std::string& file, std::string& script) {
    static const std::string marker = "\n#ops\n";
    // The last marker, found forwards: rfind compares at every position.
    std::size_t at = std::string::npos;
    for (std::size_t next = input.find(marker); next != std::string::npos;
         next = input.find(marker, next + 1))
        at = next;
    if (at == std::string::npos) {
        file = input;
        script = boot_and_save_script;
        return;
    }
    file = input.substr(0, at + 1);
    script = input.substr(at + marker.size());
}

// --- Calls on the document --------------------------------------------------------------------

std::string key_line(const std::string& key, const std::string& value) {
    return key + " = " + value;
}

std::string header_of(const char* area) {
    return *area ? "[" + std::string(area) + "]" : std::string();
}

allowed_edit edit_of(const call& c, const std::string& value, bool may_replace) {
    allowed_edit edit;
    edit.key = c.key();
    edit.key_line = key_line(c.key(), value);
    edit.header = header_of(c.area());
    edit.may_replace = may_replace;
    return edit;
}

// A value buffer exactly as large as a caller's would be, so that a write
// past it is caught: it holds the default and max_value + 1 characters.
std::vector<char> value_buffer(const std::string& initial, int max_value) {
    std::vector<char> buffer(std::max(initial.size(), static_cast<std::size_t>(max_value)) + 1,
                             '\0');
    std::memcpy(buffer.data(), initial.c_str(), initial.size());
    return buffer;
}

void read_string(document& doc, const call& c) {
    std::string before = doc.text();
    int changes = doc.info.changes_made;
    int max_value = static_cast<int>(std::min(std::max(c.number(3), 0L), 255L));
    std::vector<char> value = value_buffer(c.field(2), max_value);
    int result = read_ini_string(&doc.info, c.area(), c.key(), value.data(), max_value);
    bool written =
        require_sound_edit(doc, before, changes, edit_of(c, c.field(2), false), "read_ini_string");
    if (std::memchr(value.data(), '\0', value.size()) == nullptr)
        fail("read_ini_string: value not terminated");
    if (std::strcmp(value.data(), c.field(2).c_str()) != 0 &&
        std::memchr(value.data(), '\0', static_cast<std::size_t>(max_value) + 1) == nullptr)
        fail("read_ini_string: value read is longer than max_value");
    if (result == 1 && (doc.text() != before || doc.info.changes_made != changes))
        fail("read_ini_string: found key changed the document");
    if (result == 2 && !written) fail("read_ini_string: 2 without the key line");
    if (result == 0 && (written || doc.info.changes_made != changes))
        fail("read_ini_string: 0 after writing the key line");
    if (result < 0 || result > 3) fail("read_ini_string returned %d", result);
    if (result != 1 && std::strcmp(value.data(), c.field(2).c_str()) != 0)
        fail("read_ini_string: value changed although the key was not found");
}

void set_string(document& doc, const call& c, const std::string& value) {
    std::string before = doc.text();
    int changes = doc.info.changes_made;
    set_ini_string(&doc.info, c.area(), c.key(), value.c_str());
    require_sound_edit(doc, before, changes, edit_of(c, value, true), "set_ini_string");
}

void read_number(document& doc, const call& c) {
    std::string before = doc.text();
    int changes = doc.info.changes_made;
    long fallback = c.number(2);
    long result = read_ini_number(&doc.info, c.area(), c.key(), fallback);
    bool written = require_sound_edit(
        doc, before, changes, edit_of(c, std::to_string(fallback), false), "read_ini_number");
    if (written && result != fallback) fail("read_ini_number: key added but %ld returned", result);
}

void set_number(document& doc, const call& c) {
    std::string before = doc.text();
    int changes = doc.info.changes_made;
    long value = c.number(2);
    set_ini_number(&doc.info, c.area(), c.key(), value);
    require_sound_edit(doc, before, changes, edit_of(c, std::to_string(value), true),
                       "set_ini_number");
}

void read_boolean(document& doc, const call& c) {
    std::string before = doc.text();
    int changes = doc.info.changes_made;
    int result = read_ini_boolean(&doc.info, c.area(), c.key(), c.field(2).c_str());
    require_sound_edit(doc, before, changes, edit_of(c, c.field(2).substr(0, 50), false),
                       "read_ini_boolean");
    if (result < -1 || result > 1) fail("read_ini_boolean returned %d", result);
}

// The position found is the start of a line, or the end of the scanned text.
void find_area(const document& doc, const call& c) {
    if (*c.area() == '\0') return;  // callers never pass an empty name here
    std::string text = doc.text();
    long found = find_ini_area(doc.info.ini, c.area());
    long end = static_cast<long>(lines_end(text));
    if (found < 0 || found > end) fail("find_ini_area: %ld outside the text", found);
    long at = static_cast<long>(lines_begin(text));
    for (const std::string& line : scanned_lines(text, lines_begin(text), lines_end(text))) {
        if (found == at) return;
        at += static_cast<long>(line.size());
        if (at < end && text[static_cast<std::size_t>(at)] == '\n') ++at;
    }
    if (found != end) fail("find_ini_area: %ld is not the start of a line", found);
}

// The lines that went out and came in, in whatever order and place: the
// block that differs, both sides sorted, what the one lacks of the other.
line_change changed_line_sets(const std::string& before, const std::string& after) {
    stretch differs = differing_stretch(before, after);
    std::vector<std::string> old_lines = scanned_lines(before, differs.from, differs.old_to);
    std::vector<std::string> new_lines = scanned_lines(after, differs.from, differs.new_to);
    std::sort(old_lines.begin(), old_lines.end());
    std::sort(new_lines.begin(), new_lines.end());
    line_change change;
    std::set_difference(old_lines.begin(), old_lines.end(), new_lines.begin(), new_lines.end(),
                        std::back_inserter(change.removed));
    std::set_difference(new_lines.begin(), new_lines.end(), old_lines.begin(), old_lines.end(),
                        std::back_inserter(change.inserted));
    return change;
}

// Checks a run of set_ini_string calls of distinct keys in one section, all
// at once: each key line went in at most once, with at most one header (and
// its blank line) per call, and a line taken out is the old line of a key
// whose new line went in.
void require_sound_sets(const document& doc, const std::string& before, int changes_before,
                        const std::vector<allowed_edit>& edits) {
    const char* call = "set_ini_string of a run of keys";
    require_invariants(doc.info);
    if (changes_before == 1 && doc.info.changes_made == 0) fail("%s: changes_made cleared", call);
    std::string after = doc.text();
    require_unseen_bytes_kept(before, after, call);
    line_change change = changed_line_sets(before, after);
    std::vector<bool> written(edits.size(), false);
    std::size_t headers = 0, blanks = 0;
    for (const std::string& line : change.inserted) {
        std::size_t i = 0;
        while (i < edits.size() && (written[i] || line != edits[i].key_line)) ++i;
        if (i < edits.size())
            written[i] = true;
        else if (!edits.front().header.empty() && line == edits.front().header)
            ++headers;
        else if (line.empty())
            ++blanks;
        else
            fail("%s: line \"%s\" appeared (a line joined, or text the calls do not write)", call,
                 line.c_str());
    }
    if (headers > edits.size() || blanks > headers) fail("%s: pieces written twice", call);
    std::vector<bool> replaced(edits.size(), false);
    for (const std::string& line : change.removed) {
        std::size_t i = 0;
        while (i < edits.size() && !same_name(key_of(line), edits[i].key)) ++i;
        if (i == edits.size() || replaced[i]) fail("%s: line \"%s\" lost", call, line.c_str());
        if (!written[i])
            fail("%s: line \"%s\" taken out and nothing put in its place", call, line.c_str());
        replaced[i] = true;
    }
    bool any_written = std::find(written.begin(), written.end(), true) != written.end();
    if (any_written && doc.info.changes_made != 1)
        fail("%s: key lines written but changes_made not set", call);
}

void fill(document& doc, const call& c) {
    // Each call scans the whole text: a few keys reach every path of a set,
    // large documents come from large inputs, and the whole run is checked
    // once.
    long count = std::min({std::max(c.number(2), 0L), 8L, doc.keys_to_fill});
    if (count == 0) return;
    doc.keys_to_fill -= count;
    std::string unit = c.field(3).empty() ? "v" : c.field(3);
    std::string value;
    while (value.size() < 200) value += unit;
    value.resize(200);
    std::string before = doc.text();
    int changes = doc.info.changes_made;
    std::vector<allowed_edit> edits;
    call one = c;
    one.fields.resize(2);
    for (long i = 0; i < count; ++i) {
        one.fields[1] = c.field(1) + std::to_string(i);
        edits.push_back(edit_of(one, value, true));
        set_ini_string(&doc.info, one.area(), one.key(), value.c_str());
    }
    require_sound_sets(doc, before, changes, edits);
}

void grow(document& doc) {
    std::string before = doc.text();
    long allocated = doc.info.allocated;
    char* grown = increase_ini_allocation(&doc.info);
    require_invariants(doc.info);
    if (doc.text() != before) fail("increase_ini_allocation changed the text");
    bool fits = allocated + ini_slack <= ini_max_allocation;
    if (grown != nullptr &&
        (!fits || doc.info.allocated != allocated + ini_slack || grown != doc.info.ini))
        fail("increase_ini_allocation: grew to %ld from %ld", doc.info.allocated, allocated);
    if (grown == nullptr && fits)
        fail("increase_ini_allocation refused %ld bytes", allocated + ini_slack);
    if (grown == nullptr && doc.info.allocated != allocated)
        fail("increase_ini_allocation failed but moved");
}

// --- Saving and one-shot calls on the file ------------------------------------------------------

// Saves the document, checks the file's bytes and reloads it.  Returns false
// when the text is too large to load again on disk: the save is then refused
// and the file left as it was.
bool save_and_reload(document& doc) {
    std::string text = doc.text();
    std::string tail = doc.tail();
    if (static_cast<long>(dos_text(text).size() + tail.size()) >= ini_max_file_size) {
        std::string before = read_file(ini_path());
        if (write_ini_file(&doc.info) != 0) fail("a save too large to load again was made");
        if (read_file(ini_path()) != before) fail("a refused save changed the file");
        require_no_stray_files();
        return false;
    }
    errno = 0;
    if (write_ini_file(&doc.info) != 1)
        fail("write_ini_file failed in a writable folder: errno %s; the folder holds %s",
             errno_text(errno).c_str(), folder_listing().c_str());
    if (doc.text() != text) fail("write_ini_file changed the document");
    require_no_stray_files();
    std::string disk = read_file(ini_path());
    if (disk != dos_text(text) + tail)
        fail("saved bytes are not the text with CR LF line ends and the tail as loaded");
    if (!doc.load(ini_path())) {
        if (static_cast<long>(disk.size()) < ini_max_file_size)
            fail("a saved file of %zu bytes does not load: %s", disk.size(),
                 load_failure_report(doc.load_error).c_str());
        if (read_file(ini_path()) != disk) fail("a refused load changed the file");
        return false;
    }
    if (static_cast<long>(disk.size()) >= ini_max_file_size)
        fail("a file of %zu bytes loaded", disk.size());
    require_invariants(doc.info);
    // The same text reads back the same value for every key.
    if (doc.text() != text) fail("reloaded text differs from the saved document");
    if (doc.tail() != tail) fail("reloaded tail differs from the saved document's");
    doc.on_disk = text;
    return true;
}

struct file_state {
    std::string disk;
    ino_t inode;
};

file_state file_now() {
    return {read_file(ini_path()), inode_of(ini_path())};
}

// Text as a load makes it from the bytes of a saved file: every CR
// dropped, the text ended at the first Ctrl-Z.
std::string memory_text(const std::string& disk) {
    std::size_t end = std::min(disk.find('\x1a'), disk.size());
    std::string text;
    text.reserve(end);
    std::size_t from = 0;
    for (std::size_t cr = disk.find('\r'); cr < end; cr = disk.find('\r', from)) {
        text.append(disk, from, cr - from);
        from = cr + 1;
    }
    return text.append(disk, from, end - from);
}

// What a one-shot call returned and what that result can say.
struct one_shot_result {
    int value;
    bool minus_one_is_refusal;  // false where -1 is also a value read
};

// Checks what a one-shot call did to the saved file: a file too large to
// load is refused (-1) and left alone; a loadable one is changed only as the
// call may change it, saved with CR LF line ends, and a read that changed
// nothing did not rewrite it.  Returns true when the file's bytes changed.
bool require_sound_one_shot(const file_state& before, one_shot_result result,
                            const allowed_edit& edit, bool reads, const char* call) {
    int call_error = errno;
    file_state after = file_now();
    require_no_stray_files();
    if (static_cast<long>(before.disk.size()) >= ini_max_file_size) {
        if (result.minus_one_is_refusal && result.value != -1)
            fail("%s on a refused file returned %d", call, result.value);
        if (after.disk != before.disk) fail("%s changed a file it cannot load", call);
        return false;
    }
    if (result.minus_one_is_refusal && result.value == -1)
        fail("%s could not load a loadable file of %zu bytes: %s", call, before.disk.size(),
             load_failure_report(call_error).c_str());
    if (after.disk == before.disk) {
        if (reads && after.inode != before.inode) fail("%s rewrote an unchanged file", call);
        return false;
    }
    if (written_tail(after.disk) != written_tail(before.disk))
        fail("%s did not keep the text after the Ctrl-Z as it was", call);
    if (!is_dos_text(before_tail(after.disk)))
        fail("%s saved a line end other than CR LF", call);
    std::string old_text = memory_text(before.disk);
    std::string new_text = memory_text(after.disk);
    require_unseen_bytes_kept(old_text, new_text, call);
    require_only_allowed_lines(changed_lines(old_text, new_text), edit, call);
    if (reads && new_text == old_text && after.inode != before.inode)
        fail("%s rewrote an unchanged file", call);
    return true;
}

// Makes the one-shot call `c` on the saved file and checks it.  Returns
// true when the file's bytes changed.
bool one_shot(const call& c) {
    file_state before = file_now();
    std::string name = ini_path();
    errno = 0;
    bool changed = false;
    switch (c.op) {
        case 'G': {
            int max_value = static_cast<int>(std::min(std::max(c.number(3), 0L), 255L));
            std::vector<char> value = value_buffer(c.field(2), max_value);
            int result = get_ini_value(name.c_str(), c.area(), c.key(), value.data(), max_value);
            changed = require_sound_one_shot(before, {result, true}, edit_of(c, c.field(2), false), true,
                                   "get_ini_value");
            if (result == -1 && std::strcmp(value.data(), c.field(2).c_str()) != 0)
                fail("get_ini_value: value changed although the file was not loaded");
            break;
        }
        case 'P': {
            int result = put_ini_value(name.c_str(), c.area(), c.key(), c.field(2).c_str());
            changed = require_sound_one_shot(before, {result, true}, edit_of(c, c.field(2), true), false,
                                   "put_ini_value");
            break;
        }
        case 'I': {
            int result =
                get_ini_number(name.c_str(), c.area(), c.key(), static_cast<int>(c.number(2)));
            std::string fallback = std::to_string(static_cast<int>(c.number(2)));
            changed = require_sound_one_shot(before, {result, false}, edit_of(c, fallback, false), false,
                                   "get_ini_number");
            if (result < INT16_MIN || result > INT16_MAX)
                fail("get_ini_number: %d is not 16 bits", result);
            break;
        }
        case 'J': {
            int result = put_ini_number(name.c_str(), c.area(), c.key(), c.number(2));
            std::string value = std::to_string(c.number(2));
            changed = require_sound_one_shot(before, {result, true}, edit_of(c, value, true), false,
                                   "put_ini_number");
            break;
        }
        case 'B': {
            int result = get_ini_boolean(name.c_str(), c.area(), c.key(), c.field(2).c_str());
            changed = require_sound_one_shot(before, {result, false},
                                   edit_of(c, c.field(2).substr(0, 50), false), true,
                                   "get_ini_boolean");
            if (result < -1 || result > 1) fail("get_ini_boolean returned %d", result);
            break;
        }
    }
    return changed;
}

bool is_one_shot(char op) {
    return op != '\0' && std::strchr("GPIJB", op) != nullptr;
}

// Loads the file again; false when it has grown too large to load.
bool reload(document& doc) {
    if (doc.load(ini_path())) {
        doc.on_disk = doc.text();  // the one-shot call saved it, or left it as saved before
        return true;
    }
    std::size_t size = read_file(ini_path()).size();
    if (static_cast<long>(size) < ini_max_file_size)
        fail("a file of %zu bytes does not load: %s", size,
             load_failure_report(doc.load_error).c_str());
    return false;
}

// Runs one call of the script.  Returns false when the document cannot be
// loaded any more (the file grew too large for a load).
bool run_call(document& doc, const call& c) {
    if (is_one_shot(c.op)) {
        bool loadable = doc.text() == doc.on_disk || save_and_reload(doc);
        // A file the call left as it was is still the document's text.
        if (!one_shot(c)) return loadable;
        doc.release();
        return loadable && reload(doc);
    }
    switch (c.op) {
        case 'r':
            read_string(doc, c);
            break;
        case 's':
            set_string(doc, c, c.field(2));
            break;
        case 'n':
            read_number(doc, c);
            break;
        case 'N':
            set_number(doc, c);
            break;
        case 'b':
            read_boolean(doc, c);
            break;
        case 'f':
            find_area(doc, c);
            break;
        case 'x':
            fill(doc, c);
            break;
        case 'g':
            grow(doc);
            break;
        case 'w':
            return save_and_reload(doc);
        default:
            break;
    }
    return true;
}

void run_input(const std::string& input) {
    set_ini_file_ops(&memory_file_ops());
    std::string file;
    std::string script;
    split_input(input, file, script);
    write_file(ini_path(), file);
    document doc;
    bool loads = static_cast<long>(file.size()) < ini_max_file_size;
    if (doc.load(ini_path()) != loads)
        fail("a file of %zu bytes %s", file.size(),
             loads ? ("did not load: " + load_failure_report(doc.load_error)).c_str() : "loaded");
    if (!loads) return;
    require_invariants(doc.info);
    if (doc.text() != memory_text(file))
        fail("loaded text is not the file without CR and cut at Ctrl-Z");
    if (doc.tail() != written_tail(file)) fail("the tail after the Ctrl-Z is not kept as it was");
    if (doc.info.changes_made != 0) fail("changes_made set by a load");
    for (const call& c : parse_script(script)) {
        if (!run_call(doc, c)) return;
    }
    save_and_reload(doc);
}

}  // namespace
}  // namespace korval::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korval::fuzz::run_input(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
