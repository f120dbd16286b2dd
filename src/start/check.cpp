// korval --check.  The start-up's reads and the editor's are made, with the
// menu's own reading rules, on documents of KORVAL.INI's bytes that are
// never saved; the store's scanners then find the lines that made each
// value what it is.
#include "start/check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "config/config.h"
#include "ini/file_platform.h"
#include "ini/ini.h"
#include "ini/text.h"
#include "menu/korval.h"
#include "menu/menu.h"
#include "menu/settings.h"
#include "start/ini_unusable.h"
#include "text/encoding.h"

namespace korval {

namespace {

constexpr int menu_slots = 9;
constexpr std::size_t description_kept = sizeof(bbsb::description) - 1;

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string without_blanks_at_end(std::string text) {
    while (!text.empty() && ini_text::is_blank(text.back())) text.pop_back();
    return text;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A document made of the file's bytes as a load makes it; released on
// destruction.  Reads may add keys to it; it is never saved.  Its encoding
// becomes the run's, as start-up sets it, so that the reads and the bars
// cut the text as the menu and the editor do.
class Document {
   public:
    // info_ is declared before loaded_ and so is initialised first; the open call that gives
    // loaded_ its value also fills info_. Swapping the two members would wipe what the call had
    // filled in.
    explicit Document(const std::string& bytes)
        : loaded_(open_ini_text(ini_file, bytes.data(), bytes.size(), &info_) != nullptr) {
        if (loaded_) use_ini_encoding(info_.encoding);
    }
    ~Document() {
        if (loaded_) free_ini_info(&info_);
    }
    // A copy would hold the same text pointer, and both destructors would release it.
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    bool loaded() const { return loaded_; }
    ini_inforec* record() { return &info_; }
    const char* text() const { return info_.ini; }
    // The bytes from a Ctrl-Z on that saves keep; empty when there are none.
    std::string tail() const {
        return info_.tail != nullptr
                   ? std::string(info_.tail, static_cast<std::size_t>(info_.tail_size))
                   : std::string();
    }
    // Why start-up would refuse the text, if it would.
    text::Refusal refusal() const {
        return text::refusal_of(info_.ini, static_cast<std::size_t>(info_.fsize));
    }

   private:
    ini_inforec info_{};
    bool loaded_;
};

// The line numbers of a text: where each of its lines begins.
class LineNumbers {
   public:
    // The text "ab\ncd" gives the starts 0 and 3. A text that ends in LF gets one more start, at
    // its very end.
    LineNumbers(const char* text, std::size_t length) {
        starts_.push_back(0);
        for (std::size_t i = 0; i < length; ++i)
            if (text[i] == '\n') starts_.push_back(static_cast<long>(i) + 1);
    }
    // The number, from 1, of the line that holds position `pos`.
    long at(long pos) const {
        return static_cast<long>(std::upper_bound(starts_.begin(), starts_.end(), pos) -
                                 starts_.begin());
    }

   private:
    std::vector<long> starts_;
};

// One line as the store's scans take it (get_ini_line): at most 255
// characters of a text line, cut at its ";" and stripped.
struct Piece {
    long start = 0;   // where it begins in the text
    std::string raw;  // its characters as they stand, ";" and all
    char line[ini_line_length + 1] = "";

    bool is_header() const { return line[0] == '['; }
};

// Takes the piece at *pos; false at the end of the text.
bool take_piece(const char* text, long* pos, Piece& piece) {
    piece.start = *pos;
    // The call moves *pos past what it took, so repeated calls walk through the text, and a line
    // over 255 bytes comes as several pieces.
    if (get_ini_line(piece.line, ini_line_length, pos, text, ini_encoding) == nullptr) return false;
    long end = *pos;
    // The LF is left out of raw, so that findings can quote it on one line. A last line without
    // LF, or a piece cut from a long line, has none to drop.
    if (end > piece.start && text[end - 1] == '\n') --end;
    // Copied from the text and not from piece.line, which has already lost its comment:
    // values_cut_at_semicolon needs the part behind the ";".
    piece.raw.assign(text + piece.start, static_cast<std::size_t>(end - piece.start));
    strip_string(piece.line);
    return true;
}

// A key line that a read of its key uses.
struct KeyLine {
    long line = 0;                 // 0: the key is missing
    std::string raw;               // the line's characters, ";" and all
    std::size_t value_length = 0;  // the value part's length before the 127 cut
};

// "ITEM_<n>_<what>".
std::string key_name(int n, const char* what) {
    char key[32];
    item_key(key, n, what);
    return key;
}

// The keys korval reads.
std::vector<std::string> keys_read() {
    std::vector<std::string> keys{"BBS_NAME", "NUMBER_ITEMS"};
    for (int n = 1; n <= most_items_loaded; ++n) {
        keys.push_back(key_name(n, "DESC"));
        keys.push_back(key_name(n, "COMM"));
    }
    return keys;
}

// Reads `key` as the start-up does (read_setting), noting it in `added`
// when the read adds it: a read that finds the key, even one with an empty
// value, leaves the text as it was.
void read_noting_added(const char* key, const char* fallback, char* value, int max_value,
                       ini_inforec* document, std::vector<AddedKey>& added) {
    long length = document->fsize;
    read_setting(key, fallback, value, max_value, document);
    if (document->fsize > length) added.push_back({key, fallback});
}

// Loads item n as the start-up does (load_item_from, read by read), noting
// in `added` the keys the load adds.
void load_item_noting_added(ini_inforec* document, int n, bbsb& entry,
                            std::vector<AddedKey>& added) {
    char value[item_value_capacity + 1];
    read_noting_added(key_name(n, "DESC").c_str(), placeholder_description, value,
                      item_value_capacity, document, added);
    copy_cut(entry.description, sizeof entry.description, value);
    read_noting_added(key_name(n, "COMM").c_str(), placeholder_command, value, item_value_capacity,
                      document, added);
    copy_cut(entry.command, sizeof entry.command, value);
}

// The file as the start-up's save leaves it: the document's bytes when a
// read changed them and they can be saved, else the bytes as they were.
void predict_save(const ini_inforec* document, const std::string& bytes, StartReading& boot) {
    boot.file_after = bytes;
    if (!document->changes_made) return;
    std::string saved = ini_disk_bytes(document);
    if (saved == bytes) return;
    boot.unsaved = static_cast<long>(saved.size()) >= ini_max_file_size;
    if (!boot.unsaved) boot.file_after = std::move(saved);
}

}  // namespace

StartReading read_as_start(const std::string& bytes) {
    StartReading boot;
    boot.file_after = bytes;
    Document document(bytes);
    if (!document.loaded() || document.refusal() != text::Refusal::none) return boot;
    ini_inforec* doc = document.record();
    char name[bbs_name_capacity + 1];
    read_noting_added("BBS_NAME", default_bbs_name, name, bbs_name_capacity, doc, boot.added);
    boot.bbs_name = name;
    char count[item_list_capacity + 1];
    read_noting_added("NUMBER_ITEMS", default_item_count, count, item_list_capacity, doc,
                      boot.added);
    boot.item_list = count;
    boot.items = items_from_count(count);
    boot.clamped = boot.items > most_items_loaded + 1;
    if (boot.clamped) {
        boot.items = items_from_count(clamped_item_count);
        write_setting("NUMBER_ITEMS", clamped_item_count, doc);
    }
    for (int n = 1; n < boot.items; ++n) load_item_noting_added(doc, n, boot.item[n], boot.added);
    predict_save(doc, bytes, boot);
    bool first_run = boot.items > 1 && unconfigured(boot.item[1]);
    boot.road = first_run ? StartRoad::first_run : StartRoad::boot;
    boot.shown = std::max(0, boot.items - 1);
    for (int n = 1; n < boot.items; ++n) {
        if (unconfigured(boot.item[n])) {
            boot.shown = n - 1;
            break;
        }
    }
    if (!first_run) boot.batch_command = boot.item[1].command;
    return boot;
}

namespace {

// Items 1 to 12 as the editor loads them, and the count its save writes.
struct EditorView {
    bbsb item[most_items_loaded + 1] = {};
    int count = 1;

    // Does not look at loaded(): it is made from boot_and_editor, which runs after ini_findings
    // has loaded a document from the same bytes.
    explicit EditorView(const std::string& bytes) {
        Document document(bytes);
        char count_text[item_list_capacity + 1];
        read_setting("NUMBER_ITEMS", default_item_count, count_text, item_list_capacity,
                     document.record());
        // Unlike read_as_start, this loads all twelve whatever NUMBER_ITEMS says, so items beyond
        // the count are seen too.
        for (int n = 1; n <= most_items_loaded; ++n) load_item_from(document.record(), n, item[n]);
        count = count_configured(item);
    }
};

// Where a text's bytes start no valid UTF-8 sequence, and how many valid
// sequences beyond ASCII it holds.
struct Utf8Survey {
    std::vector<std::size_t> strays;
    std::size_t characters = 0;

    Utf8Survey(const char* text, std::size_t length) {
        for (std::size_t at = 0; at < length;) {
            std::size_t n = text::utf8_sequence_length(text, length, at);
            if (n == 0) strays.push_back(at);
            if (n > 1) ++characters;
            at += std::max<std::size_t>(n, 1);
        }
    }
};

std::string hex_byte(char c) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned char>(c));
    return text;
}

std::string item_count_text(int items) {
    if (items == 0) return "no item";
    return std::to_string(items) + (items == 1 ? " item" : " items");
}

// A name as it may be misspelled: A-Z folded, and no "_", "-", "." or blank.
std::string loose_name(const std::string& name) {
    std::string loose;
    for (char c : name)
        if (c != '_' && c != '-' && c != '.' && !ini_text::is_blank(c))
            loose += ini_text::fold_case(c);
    return loose;
}

// A key line of a given key, where it stands.
struct KeyAt {
    std::string key;
    long line;
    bool told = false;  // a finding about a key read by the start has told it
};

class Check {
   public:
    Check(const std::string& bytes, const Document& document)
        : bytes_(bytes),
          text_(document.text()),
          end_(static_cast<long>(std::strlen(text_))),
          tail_(document.tail()),
          lines_(text_, static_cast<std::size_t>(end_)),
          boot_(read_as_start(bytes)) {}

    std::vector<Finding> run() {
        stray_bytes();
        text_after_ctrl_z();
        long_lines();
        section_ = find_ini_area(text_, ini_section, ini_encoding);
        if (section_ >= end_) {
            no_section();
        } else {
            headers();
            section_lines();
            for (const std::string& key : keys_read()) key_lines_[key] = key_line(key);
            values_cut_at_semicolon();
            boot_and_editor();
        }
        keys_after_ctrl_z();
        unsaved_keys();
        std::stable_sort(findings_.begin(), findings_.end(),
                         [](const Finding& a, const Finding& b) { return a.line < b.line; });
        return findings_;
    }

    // The items the menu lists at the next start.
    int shown() const { return boot_.shown; }

   private:
    const std::string& bytes_;
    const char* text_;
    long end_;
    std::string tail_;
    LineNumbers lines_;
    StartReading boot_;
    long section_ = 0;
    long header_line_ = 1;
    std::map<std::string, KeyLine> key_lines_;
    std::vector<KeyAt> section_keys_;  // the keys of the section's lines
    std::vector<KeyAt> tail_keys_;     // the keys of the lines after the Ctrl-Z
    std::vector<Finding> findings_;

    void say(long line, const std::string& what) { findings_.push_back({line, what}); }

    // Calls `visit` with every piece from `from` on, until it returns false.
    template <typename Visit>
    void each_piece(long from, Visit visit) const {
        Piece piece;
        long pos = from;
        // visit also gets pos, which by now is where the next piece begins; headers() and
        // no_section() tell their header by it.
        while (take_piece(text_, &pos, piece))
            if (!visit(piece, pos)) return;
    }

    // Bytes that are no UTF-8 character, at each line that holds one, in a
    // text that is UTF-8 but for them: with a byte order mark they show as
    // U+FFFD; without, at least as many characters as stray bytes, the
    // whole file shows as code page 437.
    void stray_bytes() {
        Utf8Survey survey(text_, static_cast<std::size_t>(end_));
        if (survey.strays.empty()) return;
        bool utf8 = text::is_utf8_text(ini_encoding);
        if (!utf8 && survey.characters < survey.strays.size()) return;
        long told = 0;
        for (std::size_t at : survey.strays) {
            long line = lines_.at(static_cast<long>(at));
            if (line == told) continue;
            told = line;
            std::string byte = " (" + hex_byte(text_[at]) + ")";
            say(line, utf8 ? "this line holds a byte that is no UTF-8 character" + byte +
                                 ": it shows as U+FFFD, the replacement character"
                           : "the file is almost UTF-8, but this line holds a byte that is no "
                             "UTF-8 character" +
                                 byte + ": the whole file shows as code page 437");
        }
    }

    // The line of the Ctrl-Z that ends the text.
    long ctrl_z_line() const { return lines_.at(end_); }

    // The text after a Ctrl-Z, which saves keep, and its keys.  Ctrl-Zs
    // and blanks alone (with which old editors padded a file) are nothing
    // to tell.
    void text_after_ctrl_z() {
        bool text = std::any_of(tail_.begin(), tail_.end(),
                                [](char c) { return c != '\x1a' && !ini_text::is_blank(c); });
        if (!text) return;
        say(ctrl_z_line(),
            "a Ctrl-Z ends what korval reads: the text after it is not read, and saves keep it "
            "as it stands");
        std::string after;
        for (std::size_t i = 1; i < tail_.size(); ++i)
            if (tail_[i] != '\r') after += tail_[i];
        LineNumbers tail_lines(after.c_str(), after.size());
        Piece piece;
        long pos = 0;
        while (take_piece(after.c_str(), &pos, piece)) {
            if (piece.is_header()) continue;
            char key[ini_part_length + 1];
            char value[ini_part_length + 1];
            break_up_ini(piece.line, key, value, ini_encoding);
            if (key[0] != '\0')
                tail_keys_.push_back({key, ctrl_z_line() + tail_lines.at(piece.start) - 1});
        }
    }

    // The first key line after the Ctrl-Z of `name`, if there is one.
    KeyAt* after_ctrl_z(const std::string& name) {
        for (KeyAt& key : tail_keys_)
            if (ini_text::same_name(key.key.c_str(), name.c_str())) return &key;
        return nullptr;
    }

    std::string after_ctrl_z_text() const {
        return " stands after the Ctrl-Z of line " + std::to_string(ctrl_z_line()) +
               ", where reading stops";
    }

    // The keys after the Ctrl-Z that no finding about a key read told yet.
    void keys_after_ctrl_z() {
        for (const KeyAt& key : tail_keys_)
            if (!key.told) say(key.line, key.key + after_ctrl_z_text() + ": it is not read");
    }

    void long_lines() {
        long start = ini_text::text_start(text_);
        while (start < end_) {
            const void* lf =
                std::memchr(text_ + start, '\n', static_cast<std::size_t>(end_ - start));
            // A last line without LF ends where the text does.
            long stop = lf ? static_cast<long>(static_cast<const char*>(lf) - text_) : end_;
            // The LF is not counted: 255 bytes say nothing, 256 are told. The whole line is told
            // once, at its own number, however many pieces it makes.
            if (stop - start > ini_line_length)
                say(lines_.at(start), "the line is " + std::to_string(stop - start) +
                                          " bytes long: it is read 255 at a time, the rest as a "
                                          "line of its own");
            start = stop + 1;
        }
    }

    // Expects a header piece, since it skips the first character as the "[". The name ends at the
    // first "]", whatever follows it; without a "]" the answer is false.
    static bool names_section(const Piece& piece) {
        const char* close = std::strchr(piece.line, ']');
        return close != nullptr &&
               ini_text::same_name(std::string(piece.line + 1, close).c_str(), ini_section);
    }

    // "A, B and C".
    static std::string listed(const std::vector<AddedKey>& keys) {
        std::string list;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i > 0) list += i + 1 == keys.size() ? " and " : ", ";
            list += keys[i].key;
        }
        return list;
    }

    void no_section() {
        long line = 1;
        std::string what = "no [KORVAL] section:";
        std::string adds = "adds one";
        each_piece(ini_text::text_start(text_), [&](const Piece& piece, long next) {
            if (next >= end_ && piece.is_header() && names_section(piece)) {
                line = lines_.at(piece.start);
                what = "[KORVAL] is the last line: a section without lines counts as missing,";
                adds = "adds another";
            }
            return true;
        });
        if (!boot_.added.empty())
            what += " the next start " + adds + " with " + listed(boot_.added) +
                    " at their defaults, and";
        say(line, what + " the first run will start");
    }

    // The header the section starts under, and any other of its name.
    void headers() {
        each_piece(ini_text::text_start(text_), [&](const Piece& piece, long next) {
            if (!piece.is_header()) return true;
            long line = lines_.at(piece.start);
            // section_ is where the lines under the header begin, so the header is the piece that
            // ends there. Going by position and not by name also finds the header without a "]"
            // that the store accepted.
            if (next == section_) {
                header_line_ = line;
                if (std::strchr(piece.line, ']') == nullptr)
                    say(line, quoted(piece.line) +
                                  " has no \"]\": the store takes the [KORVAL] section to begin "
                                  "under it");
            } else if (names_section(piece)) {
                say(line, "[KORVAL] is given again: the section of line " +
                              std::to_string(header_line_) +
                              " counts, the lines under this one are not read");
            }
            return true;
        });
    }

    // Parts too long, and keys given again, in the lines of the section.
    void section_lines() {
        std::map<std::string, long> first_line;
        each_piece(section_, [&](const Piece& piece, long) {
            if (piece.is_header()) return false;
            long line = lines_.at(piece.start);
            std::size_t key_length = 0;
            std::size_t value_length = 0;
            measure_ini_parts(piece.line, &key_length, &value_length);
            if (key_length > ini_part_length) say(line, part_too_long("key", key_length));
            if (value_length > ini_part_length) say(line, part_too_long("value", value_length));
            char buff[ini_line_length + 1];
            char key[ini_part_length + 1];
            char value[ini_part_length + 1];
            std::memcpy(buff, piece.line, sizeof buff);
            break_up_ini(buff, key, value, ini_encoding);
            if (key[0] == '\0') return true;
            section_keys_.push_back({key, line});
            std::string folded = key;
            std::transform(folded.begin(), folded.end(), folded.begin(), ini_text::fold_case);
            auto [first, inserted] = first_line.emplace(folded, line);
            if (!inserted)
                say(line, std::string(key) + " is given again: line " +
                              std::to_string(first->second) + " counts");
            return true;
        });
    }

    static std::string part_too_long(const char* part, std::size_t length) {
        return std::string("the ") + part + " is " + std::to_string(length) +
               " bytes long: only its first 127 are read";
    }

    KeyLine key_line(const std::string& key) const {
        KeyLine found{};
        long pos = find_ini_key(text_, ini_section, key.c_str(), ini_encoding);
        if (pos < 0) return found;
        Piece piece;
        take_piece(text_, &pos, piece);
        found.line = lines_.at(piece.start);
        found.raw = piece.raw;
        std::size_t key_length = 0;
        measure_ini_parts(piece.line, &key_length, &found.value_length);
        return found;
    }

    // Asking for a name not yet in the map adds an empty KeyLine, which reads as a missing key.
    const KeyLine& key(const std::string& name) { return key_lines_[name]; }

    // A key of the section that is `name` misspelled: the same but for the
    // case of its letters and its "_", "-", "." and blanks, and no key
    // korval reads.
    const KeyAt* misspelling(const std::string& name) const {
        static const std::vector<std::string> read = keys_read();
        std::string wanted = loose_name(name);
        for (const KeyAt& key : section_keys_) {
            if (loose_name(key.key) != wanted) continue;
            bool is_read = std::any_of(read.begin(), read.end(), [&](const std::string& r) {
                return ini_text::same_name(r.c_str(), key.key.c_str());
            });
            if (!is_read) return &key;
        }
        return nullptr;
    }

    void values_cut_at_semicolon() {
        for (const auto& [name, found] : key_lines_) {
            std::size_t equals = found.raw.find('=');
            std::size_t semicolon = found.raw.find(';');
            // Without a "=", equals is npos, which is greater than any position, so that line is
            // skipped along with those whose ";" stands before the "=". A raw line
            // "ITEM_1_COMM=dir;old  " goes on, and ";old" is quoted as lost.
            if (found.line == 0 || semicolon == std::string::npos || equals > semicolon) continue;
            std::string lost = without_blanks_at_end(found.raw.substr(semicolon));
            say(found.line, name + " is cut at the \";\": " + quoted(lost) +
                                " is not read (a \";\" starts a comment)");
        }
    }

    bool on_boot_road() const { return boot_.road == StartRoad::boot; }

    bool added(const std::string& name) const {
        return std::any_of(boot_.added.begin(), boot_.added.end(),
                           [&](const AddedKey& key) { return key.key == name; });
    }

    // True when the start reads `name` as its default: it is missing, or
    // its value is empty.
    bool defaulted(const std::string& name) {
        const KeyLine& found = key(name);
        return found.line == 0 || found.value_length == 0;
    }

    // Why a key the start reads gets its default, at the line that shows it.
    struct Defaulted {
        long line;
        std::string why;
        bool missing;  // nowhere to be seen: not empty, hidden or misspelled
    };

    Defaulted why_defaulted(const std::string& name) {
        const KeyLine& found = key(name);
        if (found.line != 0) return {found.line, name + " is empty", false};
        if (KeyAt* hidden = after_ctrl_z(name)) {
            hidden->told = true;
            return {hidden->line, name + after_ctrl_z_text(), false};
        }
        if (const KeyAt* wrong = misspelling(name))
            return {wrong->line,
                    wrong->key + " is no key korval reads, and " + name + " is missing", false};
        return {header_line_, name + " is missing", true};
    }

    // What the start does with a key read as its default `fallback`.
    std::string default_taken(const std::string& name, const char* fallback) const {
        return added(name) ? "the next start adds " + quoted(name + " = " + fallback)
                           : "it reads as " + quoted(fallback);
    }

    // A key the start reads as its default `fallback`, why, what it adds,
    // and `follows`: what that does to the menu (empty: nothing to tell).
    void tell(const Defaulted& defaulted, const std::string& name, const char* fallback,
              const std::string& follows) {
        say(defaulted.line, defaulted.why + ": " + default_taken(name, fallback) + follows);
    }

    void tell_defaulted(const std::string& name, const char* fallback, const std::string& follows) {
        tell(why_defaulted(name), name, fallback, follows);
    }

    // Item n's keys read as their placeholders: one finding when both are
    // simply missing and added.
    void tell_item_defaulted(int n) {
        std::string description = key_name(n, "DESC");
        std::string command = key_name(n, "COMM");
        std::optional<Defaulted> placeholder;
        std::optional<Defaulted> default_command;
        if (defaulted(description)) placeholder = why_defaulted(description);
        if (defaulted(command)) default_command = why_defaulted(command);
        if (placeholder && default_command && placeholder->missing && default_command->missing &&
            added(description) && added(command)) {
            say(header_line_,
                description + " and " + command + " are missing: the next start adds " +
                    quoted(description + " = " + placeholder_description) + " and " +
                    quoted(command + " = " + placeholder_command) + after_placeholder(n));
            return;
        }
        if (placeholder)
            tell(*placeholder, description, placeholder_description, after_placeholder(n));
        if (default_command)
            tell(*default_command, command, placeholder_command, after_default_command(n));
    }

    // Every key the start reads that gets its default, and what follows.
    void defaulted_keys(const EditorView& editor) {
        if (defaulted("BBS_NAME"))
            tell_defaulted("BBS_NAME", default_bbs_name,
                           ", and the title shows " + quoted(default_bbs_name));
        if (defaulted("NUMBER_ITEMS")) {
            std::string follows =
                on_boot_road() ? ", and the menu lists " + item_count_text(boot_.shown) : "";
            if (editor.count != 1) follows += "; " + editor_writes(editor);
            tell_defaulted("NUMBER_ITEMS", default_item_count, follows);
        }
        for (int n = 1; n < boot_.items; ++n) tell_item_defaulted(n);
    }

    // What a placeholder description of item n does.
    std::string after_placeholder(int n) const {
        if (n == 1) return ", and the first run will start";
        if (on_boot_road() && n == boot_.shown + 1 && n <= menu_slots)
            return ", and the menu stops before item " + std::to_string(n);
        return "";
    }

    // What the default command of item n does.
    std::string after_default_command(int n) const {
        if (!on_boot_road() || n > std::min(boot_.shown, menu_slots)) return "";
        std::string item = "item " + std::to_string(n);
        if (n == 1) item += ", which the end of the count picks,";
        return ", and " + item + " then runs " + quoted(placeholder_command);
    }

    void boot_and_editor() {
        EditorView editor(bytes_);
        defaulted_keys(editor);
        title();
        item_count(editor);
        if (boot_.road == StartRoad::first_run && !defaulted("ITEM_1_DESC"))
            say(line_of("ITEM_1_DESC"), "item 1 is not configured: the first run will start");
        items_not_shown(editor);
        for (int n = 1; n < boot_.items; ++n) command(n, boot_.item[n]);
        for (int n = 1; n <= std::min(boot_.shown, menu_slots); ++n) description(n, boot_.item[n]);
    }

    // The line a finding about `name` is told at: its own, or the header's
    // when the key is missing.
    long line_of(const std::string& name) {
        long line = key(name).line;
        return line != 0 ? line : header_line_;
    }

    void title() {
        const KeyLine& name = key("BBS_NAME");
        if (name.value_length <= static_cast<std::size_t>(bbs_name_capacity)) return;
        say(name.line, "BBS_NAME is " + std::to_string(name.value_length) +
                           " bytes long: the title shows its first 70, " + quoted(boot_.bbs_name));
    }

    static std::string editor_writes(const EditorView& editor) {
        return "the editor would write " + std::to_string(editor.count) +
               ", the number of items configured from item 1 on";
    }

    // NUMBER_ITEMS as it stands (a defaulted one is told with the others).
    void item_count(const EditorView& editor) {
        if (defaulted("NUMBER_ITEMS")) return;
        bool editor_differs = boot_.item_list != std::to_string(editor.count);
        std::string stored = "NUMBER_ITEMS is " + quoted(boot_.item_list);
        long line = key("NUMBER_ITEMS").line;
        if (boot_.clamped) {
            say(line, stored + ", more than 12: the next start writes 9" +
                          (editor.count != 9 ? "; " + editor_writes(editor) : ""));
        } else if (boot_.items <= 1) {
            say(line, stored +
                          ": the menu shows no item, and KV.BAT gets an empty command when the "
                          "count runs out or Enter is pressed" +
                          (editor_differs ? "; " + editor_writes(editor) : ""));
        } else if (editor_differs) {
            say(line, stored + ": " + editor_writes(editor));
        }
    }

    void items_not_shown(const EditorView& editor) {
        int first_unconfigured = 0;
        for (int n = 1; n <= most_items_loaded && first_unconfigured == 0; ++n)
            if (unconfigured(editor.item[n])) first_unconfigured = n;
        // 0 means that all twelve are configured, so nothing is hidden; 1 means a first run, which
        // boot_and_editor tells in its own finding.
        if (first_unconfigured <= 1) return;
        for (int m = first_unconfigured + 1; m <= most_items_loaded; ++m) {
            long line = key(key_name(m, "DESC")).line;
            // With items 1, 2 and 4 configured, the first gap is 3 and item 4 is told. An item
            // without a DESC line has no line to be told at.
            if (line == 0 || unconfigured(editor.item[m])) continue;
            say(line, "item " + std::to_string(m) + " is not shown: the menu stops before item " +
                          std::to_string(first_unconfigured) + ", which is not configured");
        }
    }

    void command(int n, const bbsb& entry) {
        const KeyLine& found = key(key_name(n, "COMM"));
        // The full length comes from the file's line, since entry.command was cut when loaded. A
        // value of exactly 50 bytes passes.
        if (found.value_length <= static_cast<std::size_t>(item_value_capacity)) return;
        say(found.line, key_name(n, "COMM") + " is " + std::to_string(found.value_length) +
                            " bytes long: KV.BAT will hold its first 50, " + quoted(entry.command));
    }

    void description(int n, const bbsb& entry) {
        const KeyLine& found = key(key_name(n, "DESC"));
        std::string bar = bar_text(n, entry.description);
        // A description can be cut twice: when it is loaded into its field, which the length
        // shows, and when the bar is made, which shows when the bar no longer ends with the loaded
        // text.
        if (found.line == 0 ||
            (found.value_length <= description_kept && ends_with(bar, entry.description)))
            return;
        // The quote begins at the first visible character. A bar of nothing but spaces gives npos
        // here, and the erase empties it.
        bar.erase(0, bar.find_first_not_of(' '));
        say(found.line, key_name(n, "DESC") + " does not show whole: its bar shows " + quoted(bar));
    }

    // Keys the start adds to a file that would then be too large to save.
    void unsaved_keys() {
        if (!boot_.unsaved) return;
        say(1,
            "the keys the next start adds would make the file 60000 bytes or more: they are "
            "not saved, and every start adds them again");
    }
};

std::string summary(const char* label, int items) {
    return std::string(label) + ": " + std::to_string(items) + (items == 1 ? " item" : " items") +
           ", nothing to say\n";
}

}  // namespace

CheckReport check_ini_bytes(const std::string& bytes, const char* label) {
    clear_ini_failure();
    Document document(bytes);
    if (!document.loaded()) {
        const ini_failure& failure = last_ini_failure();
        return {"", failure_line(label, failure.what, failure.error) + "\n", exit_ini_unusable};
    }
    text::Refusal refusal = document.refusal();
    if (refusal != text::Refusal::none)
        return {"", refused_text_line(refusal, label) + "\n", exit_ini_unusable};
    Check check(bytes, document);
    std::vector<Finding> findings = check.run();
    if (findings.empty()) return {summary(label, check.shown()), "", 0};
    std::string out;
    for (const Finding& finding : findings)
        out += std::string(label) + ":" + std::to_string(finding.line) + ": " + finding.what + "\n";
    return {out, "", 1};
}

CheckReport check_ini_file(const char* path) {
    clear_ini_failure();
    std::string bytes;
    bool missing = false;
    file_platform::outcome read =
        file_platform::read_file(path, static_cast<std::size_t>(ini_max_file_size), bytes, missing);
    if (!read.ok())
        return {"", failure_line(path, read.what, read.error) + "\n", exit_ini_unusable};
    if (missing) return {std::string(path) + ": no such file: the first run will start\n", "", 1};
    return check_ini_bytes(bytes, path);
}

}  // namespace korval
