// Fuzz target of whole runs: the program's start-up roads run inside the
// process over a headless kit, scripted keys and a fake clock.
//
// An input is a road, a KORVAL.INI and the keys typed:
//
//     byte 0: bit 0 set: "korval /C" (the item editor), else the boot road;
//             bit 1 set: no KORVAL.INI at all (the first run from nothing)
//     then the file's bytes, up to a line "#keys"
//     then the keys, one byte each; the byte 0xFF and the byte after it say
//     that the next key is typed that many clock ticks after the timed key
//     before it (the first: after the start); an untimed key is typed just
//     when the program waits for one
//
// KORVAL.INI and KV.BAT live in memory (memory_files.h), so that a run makes
// no system call.  Each run is checked for what the program promises
// whatever the input:
// - the run ends with 0, 1 or 2, within a bounded number of key waits (the
//   keys typed and a few more: at the end of the keys every wait ends);
// - never more windows open than the menu screen and the editor's dialogs;
// - the road taken is the one the file and the command line call for; a
//   file in UTF-16 or holding a NUL byte ends the run with 2, untouched;
// - KV.BAT is either the two header lines and the command of the slot the
//   keys chose, as start-up loaded it (a boot that ends with 0), or absent
//   or empty; a command holds no line end, so the script can never be
//   handed part of one;
// - KORVAL.INI still loads afterwards and holds every item it held: after a
//   boot as it was, after the editor as the keys edited and saved it;
// - no descriptor of KORVAL.INI or KV.BAT is left open.
// A failed check prints what failed and aborts.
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
#include "menu/korval.h"
#include "screen/kit.h"
#include "support/run_rig.h"
#include "support/scripted_input.h"
#include "text/encoding.h"

namespace korval::fuzz {
namespace {

[[noreturn]] void fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("run_fuzz: check failed: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

// The menu screen's windows, the editor's prompt, its dialog and the notice
// above them, with room to spare; a road that leaks windows passes it.
constexpr int most_windows = 32;
// Key waits beyond the keys typed: the countdown's ten steps, the notices,
// and the ends of the editor's prompts once the keys have run out.
constexpr long extra_waits = 64;
constexpr int timed_key_marker = 0xFF;
constexpr int item_slots = 12;

// --- The input -------------------------------------------------------------------

struct run_input {
    bool editor = false;
    bool no_file = false;
    std::string file;
    std::string keys;
};

run_input parse(const std::string& bytes) {
    run_input input;
    if (bytes.empty()) return input;
    input.editor = bytes[0] & 1;
    input.no_file = bytes[0] & 2;
    static const std::string marker = "\n#keys\n";
    std::size_t at = bytes.find(marker, 1);
    if (at == std::string::npos) {
        input.file = bytes.substr(1);
        return input;
    }
    input.file = bytes.substr(1, at);
    input.keys = bytes.substr(at + marker.size());
    return input;
}

void script_keys(ScriptedKeyboard& keyboard, const std::string& keys) {
    long tick = 0;
    bool timed = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        unsigned char code = static_cast<unsigned char>(keys[i]);
        if (code == timed_key_marker && i + 1 < keys.size()) {
            tick += static_cast<unsigned char>(keys[++i]);
            timed = true;
            continue;
        }
        keyboard.key(code, timed ? tick : -1);
        timed = false;
    }
}

// --- The keyboard that watches the run ---------------------------------------------

// Hands on the scripted keys, and checks at every wait that the run is
// still bounded.  Remembers the last key read: on the boot road the
// countdown's last key chose the item.
class watching_keyboard : public Keyboard {
   public:
    watching_keyboard(ScriptedKeyboard& keys, long most_waits)
        : keys_(keys), most_waits_(most_waits) {}

    void discard_typeahead() override { keys_.discard_typeahead(); }
    int read_key(nanoseconds_t deadline_ns) override {
        count_wait();
        last_key_ = keys_.read_key(deadline_ns);
        return last_key_;
    }
    int pause(nanoseconds_t deadline_ns) override {
        count_wait();
        return keys_.pause(deadline_ns);
    }
    int last_key() const { return last_key_; }

   private:
    void count_wait() {
        if (++waits_ > most_waits_) fail("the run goes on after %ld key waits", waits_ - 1);
        Kit* kit = current_kit();
        if (kit != nullptr && kit->open_windows() > most_windows)
            fail("%d windows open", kit->open_windows());
    }
    ScriptedKeyboard& keys_;
    long most_waits_;
    long waits_ = 0;
    int last_key_ = -1;
};

// --- Files ------------------------------------------------------------------------

const char* const batch_file = "KV.BAT";

std::optional<std::string> batch_file_now() {
    return memory_file(batch_file);
}

// --- What the program reads -----------------------------------------------------------

// A copy of a KORVAL.INI in memory, read with the store's own reads in the
// order the program makes them; never saved.  A text that does not load
// reads as every default, as the program's reads do.
class settings_probe {
   public:
    explicit settings_probe(const std::string& text) {
        static const std::string probe = "/korval-memory/probe.ini";
        put_memory_file(probe, text);
        loaded_ = open_ini_file(probe.c_str(), &doc_) != nullptr;
        remove_memory_file(probe);
    }
    ~settings_probe() {
        if (loaded_) free_ini_info(&doc_);
    }
    settings_probe(const settings_probe&) = delete;
    settings_probe& operator=(const settings_probe&) = delete;

    bool loaded() const { return loaded_; }
    // The text's encoding, as start-up decides it.
    text::Encoding encoding() const { return loaded_ ? doc_.encoding : text::Encoding::cp437; }
    // Why the program refuses the text, if it does.
    text::Refusal refusal() const {
        return loaded_ ? text::refusal_of(doc_.ini, static_cast<std::size_t>(doc_.fsize))
                       : text::Refusal::none;
    }
    std::string read(const std::string& key, const char* fallback, int capacity) {
        std::string value(fallback);
        value.resize(static_cast<std::size_t>(capacity) + 1, '\0');
        value[static_cast<std::size_t>(capacity)] = '\0';
        if (loaded_) read_ini_string(&doc_, ini_section, key.c_str(), &value[0], capacity);
        return value.c_str();
    }
    void set(const std::string& key, const char* value) {
        if (loaded_) set_ini_string(&doc_, ini_section, key.c_str(), value);
    }

   private:
    ini_inforec doc_{};
    bool loaded_ = false;
};

std::string item_key(int n, const char* what) {
    return "ITEM_" + std::to_string(n) + "_" + what;
}

// The item table as the program holds it: slots 1 to 12.
struct items_table {
    std::string description[item_slots + 1];
    std::string command[item_slots + 1];
};

constexpr int item_value_capacity = 50;
constexpr std::size_t description_length = 49;

void load_item(settings_probe& probe, items_table& items, int n) {
    std::string description =
        probe.read(item_key(n, "DESC"), placeholder_description, item_value_capacity);
    items.description[n] =
        description.substr(0, text::cut_length(description.data(), description.size(),
                                               description_length, probe.encoding()));
    items.command[n] = probe.read(item_key(n, "COMM"), placeholder_command, item_value_capacity);
}

// Every item key of `text` as a read gives it back (at most 50 characters,
// the default when missing or empty).
std::vector<std::string> item_values(const std::string& text) {
    settings_probe probe(text);
    std::vector<std::string> values;
    for (int n = 1; n <= item_slots; ++n) {
        values.push_back(
            probe.read(item_key(n, "DESC"), placeholder_description, item_value_capacity));
        values.push_back(probe.read(item_key(n, "COMM"), placeholder_command, item_value_capacity));
    }
    return values;
}

// What start-up reads before it takes a road.
struct startup_view {
    items_table items;
    int bound = 0;  // one more than the slots loaded
    bool first_run = false;
};

startup_view start_up(const std::optional<std::string>& file) {
    settings_probe probe(file.value_or(""));
    probe.read("BBS_NAME", "YOUR NAME HERE", 70);
    std::string count = probe.read("NUMBER_ITEMS", "1", 13);
    startup_view view;
    view.bound = static_cast<std::int16_t>(
        static_cast<std::int16_t>(std::strtol(count.c_str(), nullptr, 10)) + 1);
    if (view.bound > item_slots + 1) {
        view.bound = 10;
        probe.set("NUMBER_ITEMS", "9");
    }
    for (int n = 1; n < view.bound; ++n) load_item(probe, view.items, n);
    view.first_run =
        !file || (view.bound > 1 && view.items.description[1] == placeholder_description);
    return view;
}

// --- The editor as the keys drive it ---------------------------------------------------

// The key codes in the order typed; the editor reads them all, whenever typed.
std::vector<int> typed_codes(const std::string& keys) {
    std::vector<int> codes;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        unsigned char code = static_cast<unsigned char>(keys[i]);
        if (code == timed_key_marker && i + 1 < keys.size()) {
            ++i;
            continue;
        }
        codes.push_back(code);
    }
    return codes;
}

// Line input over the typed keys: Enter ends a line, ESC (and the end of the
// keys) ends it empty and says so, Backspace takes the last character off,
// a character (printable ASCII, or 160 and up) goes in, in the file's
// encoding, while there are characters and bytes to spare and the encoding
// has it; a field of the dialog takes no ";".  Anything else is ignored.
class line_reader {
   public:
    line_reader(std::vector<int> codes, text::Encoding encoding)
        : codes_(std::move(codes)), encoding_(encoding) {}

    bool line(std::string& typed, std::size_t most, std::size_t room, bool field) {
        typed.clear();
        std::vector<std::size_t> sizes;
        while (at_ < codes_.size()) {
            int key = codes_[at_++];
            if (key == 13) return true;
            if (key == 27) break;
            if (key == 8 && !sizes.empty()) {
                typed.resize(typed.size() - sizes.back());
                sizes.pop_back();
            }
            bool character = (key >= 32 && key <= 126) || key >= 160;
            if (!character || (field && key == ';') || sizes.size() == most) continue;
            std::string bytes;
            if (!text::append_encoded(bytes, static_cast<char32_t>(key), encoding_) ||
                typed.size() + bytes.size() > room)
                continue;
            typed += bytes;
            sizes.push_back(bytes.size());
        }
        typed.clear();
        return false;
    }

   private:
    std::vector<int> codes_;
    text::Encoding encoding_;
    std::size_t at_ = 0;
};

// What a value written as "KEY = value" reads back as: cut at a comment,
// blanks off both ends, the default when nothing is left, 50 characters.
std::string read_back(const std::string& written, const char* fallback) {
    std::string value = written.substr(0, written.find(';'));
    const char* blanks = " \t\n\v\f\r";
    std::size_t from = value.find_first_not_of(blanks);
    if (from == std::string::npos) return fallback;
    value = value.substr(from, value.find_last_not_of(blanks) + 1 - from);
    return value.substr(0, item_value_capacity);
}

// The item values KORVAL.INI must read after the editor ran on `file` with
// `keys`: the items it saved as edited, the others as they were.
std::vector<std::string> items_after_editor(const std::optional<std::string>& file,
                                            const std::string& keys) {
    std::string text = file.value_or("");
    std::vector<std::string> values = item_values(text);
    settings_probe probe(text);
    if (!probe.loaded()) return values;  // no save follows a load that failed
    items_table items;
    probe.read("NUMBER_ITEMS", "1", 13);
    for (int n = 1; n <= item_slots; ++n) load_item(probe, items, n);
    line_reader reader(typed_codes(keys), probe.encoding());
    std::string typed;
    while (reader.line(typed, 3, 3, false)) {
        long k = std::atol(typed.c_str());
        if (k < 1 || k > item_slots) continue;
        // ESC at the description: the dialog is dropped
        if (!reader.line(typed, 40, description_length, true)) break;
        if (!typed.empty()) items.description[k] = typed;
        reader.line(typed, 40, item_value_capacity, true);
        if (!typed.empty()) items.command[k] = typed;
    }
    int count = 1;
    for (int n = 1; n <= item_slots; ++n) {
        if (items.description[n].find(placeholder_description) != std::string::npos) break;
        count = n;
    }
    for (int n = 1; n <= count; ++n) {
        values[2 * (n - 1)] = read_back(items.description[n], placeholder_description);
        values[2 * (n - 1) + 1] = read_back(items.command[n], placeholder_command);
    }
    return values;
}

// --- The run ------------------------------------------------------------------------

struct run_result {
    int code;
    bool edited;  // the editor ran: the /C road or a first run
    int last_key;
};

std::int16_t chosen_item(int last_key) {
    return last_key >= '0' && last_key <= '9' ? static_cast<std::int16_t>(last_key - '0') : 1;
}

run_result run(const run_input& input) {
    testing::RunScope scope;
    FakeClock clock;
    ScriptedKeyboard keys(clock);
    script_keys(keys, input.keys);
    watching_keyboard watch(keys, static_cast<long>(keys.pending()) + extra_waits);
    Kit kit(watch, clock);
    KitScope installed(kit);
    std::vector<std::string> args;
    if (input.editor) args.push_back("/C");
    run_result result;
    result.code = testing::run_program(args);
    result.edited = config == 1;
    result.last_key = watch.last_key();
    return result;
}

std::string batch_text(const std::string& command) {
    return std::string("@ECHO OFF\r\nREM *** Batch File Created By Korval Version ") +
           korval_version + "!\r\n" + command;
}

// The boot road's KV.BAT: the header and the chosen slot's command as
// start-up loaded it (empty for slot 0 and for a slot not loaded).
void require_sound_batch_file(const startup_view& view, const run_result& result) {
    std::optional<std::string> batch = batch_file_now();
    bool written = batch && !batch->empty();
    if (result.edited) {
        if (written) fail("the editor wrote KV.BAT");
        return;
    }
    if (!written) {
        if (result.code == 0) fail("a boot ended with 0 without writing KV.BAT");
        return;
    }
    if (result.code != 0) fail("KV.BAT written, but the run ended with %d", result.code);
    int slot = chosen_item(result.last_key);
    std::string command = slot < view.bound ? view.items.command[slot] : "";
    if (*batch != batch_text(command))
        fail("KV.BAT is not the header and the command \"%s\" of item %d", command.c_str(), slot);
    if (command.find_first_of("\r\n") != std::string::npos)
        fail("the command handed on holds a line end");
}

void require_items(const std::vector<std::string>& expected, const std::string& after) {
    std::vector<std::string> held = item_values(after);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (held[i] != expected[i])
            fail("%s reads \"%s\", not \"%s\"",
                 item_key(static_cast<int>(i / 2) + 1, i % 2 ? "COMM" : "DESC").c_str(),
                 held[i].c_str(), expected[i].c_str());
    }
}

// KORVAL.INI still loads and holds every item: as it was after a boot, as
// the editor saved it after an editing run.
void require_items_kept(const run_input& input, const std::optional<std::string>& before,
                        const run_result& result) {
    std::optional<std::string> after = memory_file(ini_file);
    if (!after) fail("KORVAL.INI is gone after the run");
    if (!settings_probe(*after).loaded()) {
        if (static_cast<long>(after->size()) < ini_max_file_size)
            fail("KORVAL.INI of %zu bytes does not load after the run", after->size());
        return;
    }
    if (result.code != 0) return;  // a run cut short by a failed save
    if (result.edited)
        require_items(items_after_editor(before, input.keys), *after);
    else
        require_items(item_values(before.value_or("")), *after);
}

void run_one(const std::string& bytes) {
    set_ini_file_ops(&memory_file_ops());
    run_input input = parse(bytes);
    clear_memory_files();
    std::optional<std::string> before;
    if (!input.no_file) {
        before = input.file;
        put_memory_file(ini_file, input.file);
    }
    bool refused = before && settings_probe(*before).refusal() != text::Refusal::none;
    startup_view view = start_up(before);
    run_result result = run(input);
    if (result.code < 0 || result.code > 2) fail("the run ended with %d", result.code);
    if (open_memory_descriptors() != 0)
        fail("%d descriptors of KORVAL.INI or KV.BAT left open", open_memory_descriptors());
    if (refused) {
        if (result.code != 2) fail("a UTF-16 or NUL file ended the run with %d", result.code);
        if (memory_file(ini_file) != before) fail("a UTF-16 or NUL file was changed");
        if (batch_file_now()) fail("a UTF-16 or NUL file's run wrote KV.BAT");
        return;
    }
    if (result.code == 0 && result.edited != (input.editor || view.first_run))
        fail("the run took the %s road", result.edited ? "editor's" : "boot");
    require_sound_batch_file(view, result);
    require_items_kept(input, before, result);
}

}  // namespace
}  // namespace korval::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korval::fuzz::run_one(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
