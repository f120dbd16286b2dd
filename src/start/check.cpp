// korval --check.  The start-up's reads and the editor's are made, with the
// menu's own reading rules, on documents of KORVAL.INI's bytes that are
// never saved; the store's scanners then find the lines that made each
// value what it is.
#include "start/check.h"

#include <algorithm>
#include <cstring>
#include <map>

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
// The last byte of the field is left for the terminating zero.
constexpr std::size_t description_kept = sizeof(bbsb::description) - 1;
constexpr char ctrl_z = '\x1a';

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

}  // namespace

// Makes the start-up's reads in their order and keeps the results in a StartReading instead of
// acting on them. An unloadable document gives the empty one.
StartReading read_as_start(const std::string& bytes) {
    StartReading boot;
    Document document(bytes);
    if (!document.loaded()) return boot;
    char name[bbs_name_capacity + 1];
    read_setting("BBS_NAME", default_bbs_name, name, bbs_name_capacity, document.record());
    boot.bbs_name = name;
    char count[item_list_capacity + 1];
    read_setting("NUMBER_ITEMS", default_item_count, count, item_list_capacity, document.record());
    boot.item_list = count;
    boot.items = items_from_count(count);
    // items is one more than the number of items, so a count of 12 gives 13 and passes, while 13
    // gives 14 and is clamped. This also keeps the loading loop inside item, whose last index is
    // 12.
    boot.clamped = boot.items > most_items_loaded + 1;
    if (boot.clamped) boot.items = items_from_count(clamped_item_count);
    for (int n = 1; n < boot.items; ++n) load_item_from(document.record(), n, boot.item[n]);
    // Item 1 is judged only when it was loaded; a count that loads no item does not make a first
    // run here.
    boot.first_run = boot.items > 1 && unconfigured(boot.item[1]);
    // Starts from all the loaded items and is lowered at the first one not configured: with five
    // loaded and item 3 unconfigured, shown is 2, even if items 4 and 5 are configured.
    boot.shown = std::max(0, boot.items - 1);
    for (int n = 1; n < boot.items; ++n) {
        if (unconfigured(boot.item[n])) {
            boot.shown = n - 1;
            break;
        }
    }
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

// Gathers the findings of one file from two views of it: bytes_, the file as it was read, and
// text_, the text of the loaded document. It owns neither, so the caller's string and Document
// must outlive it. An object is meant for one run(), since findings_ is not emptied.
class Check {
   public:
    Check(const std::string& bytes, const char* text)
        : bytes_(bytes),
          text_(text),
          end_(static_cast<long>(std::strlen(text))),
          lines_(text, static_cast<std::size_t>(end_)) {}

    // The order matters. The first three checks need no section. After that section_ must be known
    // before headers() can set header_line_, which later findings fall back on, and key_lines_
    // must be filled before the checks that look keys up.
    std::vector<Finding> run() {
        almost_utf8();
        text_after_ctrl_z();
        long_lines();
        section_ = find_ini_area(text_, ini_section, ini_encoding);
        // A section without a single line under its header begins at the end of the text, so it
        // lands here together with a missing one.
        if (section_ >= end_) {
            no_section();
        } else {
            headers();
            section_lines();
            for (const std::string& key : keys_read()) key_lines_[key] = key_line(key);
            values_cut_at_semicolon();
            boot_and_editor();
        }
        // The checks add findings by subject, not by line. The stable sort puts them in file order
        // and keeps those about the same line in the order the checks made them.
        std::stable_sort(findings_.begin(), findings_.end(),
                         [](const Finding& a, const Finding& b) { return a.line < b.line; });
        return findings_;
    }

   private:
    const std::string& bytes_;
    const char* text_;
    // The constructor computes end_ from text_ and lines_ from end_, so these members must stay
    // declared in this order.
    long end_;
    LineNumbers lines_;
    long section_ = 0;
    // Stays 1 until headers() meets the header of the section.
    long header_line_ = 1;
    std::map<std::string, KeyLine> key_lines_;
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

    // A file of UTF-8 characters but for a few bytes that fit none is read,
    // and shown, as code page 437: told at the first such byte.
    void almost_utf8() {
        const char* bytes = bytes_.data();
        std::size_t length = bytes_.size();
        if (!text::almost_utf8(bytes, length)) return;
        std::size_t at = 0;
        while (at < length) {
            // Steps over whole characters: a two-byte one moves `at` by 2. A length of 0 marks the
            // first byte that fits none.
            std::size_t n = text::utf8_sequence_length(bytes, length, at);
            if (n == 0) break;
            at += n;
        }
        // `at` is an offset into the raw bytes, so the lines are counted there and not with
        // lines_, which belongs to text_. The bytes before `at` are enough to number its line.
        LineNumbers raw_lines(bytes, at);
        say(raw_lines.at(static_cast<long>(at)),
            "the file is almost UTF-8, but this line holds a byte that is no UTF-8 character: "
            "the whole file shows as code page 437");
    }

    void text_after_ctrl_z() {
        std::size_t at = bytes_.find(ctrl_z);
        if (at == std::string::npos) return;
        // The range starts at the Ctrl-Z itself, which the test passes over. Blanks and further
        // Ctrl-Zs after it lose nothing and are not told.
        bool text_follows =
            std::any_of(bytes_.begin() + static_cast<long>(at), bytes_.end(),
                        [](char c) { return c != ctrl_z && !ini_text::is_blank(c); });
        if (!text_follows) return;
        LineNumbers raw_lines(bytes_.data(), at);
        say(raw_lines.at(static_cast<long>(at)),
            "text after the Ctrl-Z is not read, and the next save drops it");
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

    void no_section() {
        long line = 1;
        std::string what = "no [KORVAL] section: the first run will start";
        each_piece(ini_text::text_start(text_), [&](const Piece& piece, long next) {
            if (next >= end_ && piece.is_header() && names_section(piece)) {
                line = lines_.at(piece.start);
                what =
                    "[KORVAL] is the last line: a section without lines counts as missing, "
                    "the first run will start";
            }
            return true;
        });
        say(line, what);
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
            // The next header, whatever its name, ends the section.
            if (piece.is_header()) return false;
            long line = lines_.at(piece.start);
            std::size_t key_length = 0;
            std::size_t value_length = 0;
            // The lengths are measured apart because break_up_ini fills buffers of 127 characters,
            // after which the excess could no longer be told.
            measure_ini_parts(piece.line, &key_length, &value_length);
            if (key_length > ini_part_length) say(line, part_too_long("key", key_length));
            if (value_length > ini_part_length) say(line, part_too_long("value", value_length));
            char buff[ini_line_length + 1];
            char key[ini_part_length + 1];
            char value[ini_part_length + 1];
            std::memcpy(buff, piece.line, sizeof buff);
            break_up_ini(buff, key, value, ini_encoding);
            // Lines without a key, such as empty ones and comments, must not count as repeats of
            // each other.
            if (key[0] == '\0') return true;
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

    // The line a finding about `name` is told at: its own, or the header's
    // when the key is missing.
    long line_of(const std::string& name) {
        long line = key(name).line;
        return line != 0 ? line : header_line_;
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

    // Both readings are needed because they differ: the start loads as many items as NUMBER_ITEMS
    // says, the editor all twelve and then counts for itself.
    void boot_and_editor() {
        StartReading boot = read_as_start(bytes_);
        EditorView editor(bytes_);
        title(boot);
        item_count(boot, editor);
        if (boot.first_run)
            say(line_of("ITEM_1_DESC"), "item 1 is not configured: the first run will start");
        items_not_shown(editor);
        // Commands are checked for every loaded item, descriptions just for those the menu lists,
        // up to its nine slots.
        for (int n = 1; n < boot.items; ++n) command(n, boot.item[n]);
        for (int n = 1; n <= std::min(boot.shown, menu_slots); ++n) description(n, boot.item[n]);
    }

    void title(const StartReading& boot) {
        const KeyLine& name = key("BBS_NAME");
        // A missing key has length 0 and returns here, so name.line is a real line below.
        if (name.value_length <= static_cast<std::size_t>(bbs_name_capacity)) return;
        say(name.line, "BBS_NAME is " + std::to_string(name.value_length) +
                           " bytes long: the title shows its first 70, " + quoted(boot.bbs_name));
    }

    void item_count(const StartReading& boot, const EditorView& editor) {
        std::string editors = std::to_string(editor.count);
        std::string editor_part =
            "the editor would write " + editors + ", the number of items configured from item 1 on";
        const KeyLine& count = key("NUMBER_ITEMS");
        if (boot.clamped) {
            // A clamped count was read from a line in the file, as a missing key reads as 1, so no
            // fallback to the header is needed.
            say(count.line, "NUMBER_ITEMS is " + quoted(boot.item_list) +
                                ", more than 12: the next start writes 9" +
                                (editor.count != 9 ? "; " + editor_part : ""));
        } else if (boot.item_list != editors) {
            // The comparison above is between texts, not numbers: "03" differs from "3" and is
            // told. With NUMBER_ITEMS=5 and three items configured, the finding says that the
            // editor would write 3.
            std::string stored = count.line != 0 ? "NUMBER_ITEMS is " + quoted(boot.item_list)
                                                 : "NUMBER_ITEMS is missing (read as 1)";
            say(line_of("NUMBER_ITEMS"), stored + ": " + editor_part);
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
};

std::string summary(int items) {
    return std::string(ini_file) + ": " + std::to_string(items) +
           (items == 1 ? " item" : " items") + ", nothing to say\n";
}

}  // namespace

std::vector<Finding> ini_findings(const std::string& bytes) {
    Document document(bytes);
    if (!document.loaded()) return {};
    // The Document lives until run() has returned, and the findings hold strings of their own, so
    // nothing returned points into the released text.
    return Check(bytes, document.text()).run();
}

CheckReport check_ini_bytes(const std::string& bytes) {
    clear_ini_failure();
    Document document(bytes);
    if (!document.loaded()) return {"", ini_failure_line() + "\n", exit_ini_unusable};
    text::Refusal refusal = document.refusal();
    if (refusal != text::Refusal::none)
        return {"", refused_text_line(refusal) + "\n", exit_ini_unusable};
    std::vector<Finding> findings = ini_findings(bytes);
    // No findings means exit code 0; the bytes are read once more for the number of items the menu
    // will list.
    if (findings.empty()) return {summary(read_as_start(bytes).shown), "", 0};
    std::string out;
    for (const Finding& finding : findings)
        out +=
            std::string(ini_file) + ":" + std::to_string(finding.line) + ": " + finding.what + "\n";
    return {out, "", 1};
}

CheckReport check_ini_file() {
    clear_ini_failure();
    std::string bytes;
    bool missing = false;
    file_platform::outcome read = file_platform::read_file(
        ini_file, static_cast<std::size_t>(ini_max_file_size), bytes, missing);
    if (!read.ok()) {
        // Recorded first, because the line returned below is made from the recorded failure.
        record_ini_failure(ini_file, read.what, read.error);
        return {"", ini_failure_line() + "\n", exit_ini_unusable};
    }
    // A missing file is not an error but something to tell, so it goes to standard output with the
    // exit code of a finding.
    if (missing)
        return {std::string(ini_file) + ": no such file: the first run will start\n", "", 1};
    return check_ini_bytes(bytes);
}

}  // namespace korval
