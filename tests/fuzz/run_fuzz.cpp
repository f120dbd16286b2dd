// Fuzz target of whole runs: the program's start-up roads run inside the
// process over a headless kit, scripted keys and a fake clock.
//
// An input is a road, a KORVAL.INI and the keys typed:
//
//     byte 0: bit 0 set: "korval /C" (the item editor), else the boot road;
//             bit 1 set: no KORVAL.INI at all (the first run from nothing)
//     then the file's bytes, up to a line "#keys"
//     then the keys, one byte each; the byte 0xFF and the byte after it say
//     that the next key is typed that many ticks after the one before
//     (else a key is typed just when the program waits for one)
//
// KORVAL.INI and KV.BAT live in memory (memory_files.h), so that a run makes
// no system call.  Each run is checked for what the program promises
// whatever the input:
// - the run ends with 0, 1 or 2, within a bounded number of key waits (the
//   keys typed and a few more: at the end of the keys every wait ends);
// - never more windows open than the menu screen and the editor's dialogs;
// - KV.BAT is either the two header lines and the chosen item's command
//   (a boot that ends with 0) or absent or empty; a command holds no line
//   end, so the script can never be handed part of one;
// - KORVAL.INI still loads afterwards and, unless the keys ran the editor
//   (the /C road or a first run), holds every item it held, unchanged;
// - no descriptor of KORVAL.INI or KV.BAT is left open.
// A failed check prints what failed and aborts.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/memory_files.h"
#include "ini/ini.h"
#include "menu/korval.h"
#include "screen/kit.h"
#include "support/run_rig.h"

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
    void pause(nanoseconds_t deadline_ns) override {
        count_wait();
        keys_.pause(deadline_ns);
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

// --- KORVAL.INI's items -------------------------------------------------------------

// The items a file holds: key name -> value, for every item key found.
using item_keys = std::map<std::string, std::string>;

// Reads the items of `text` with the store's own reads, on a document that
// is never saved; nothing when the text does not load.
std::optional<item_keys> items_held(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    static const std::string probe = "/korval-memory/probe.ini";
    put_memory_file(probe, *bytes);
    ini_inforec doc{};
    bool loads = open_ini_file(probe.c_str(), &doc) != nullptr;
    remove_memory_file(probe);
    if (!loads) return std::nullopt;
    item_keys keys;
    for (int n = 1; n <= item_slots; ++n) {
        for (const char* what : {"DESC", "COMM"}) {
            char key[32];
            std::snprintf(key, sizeof key, "ITEM_%d_%s", n, what);
            char value[51] = "";
            if (read_ini_string(&doc, ini_section, key, value, 50) == 1) keys[key] = value;
        }
    }
    free_ini_info(&doc);
    return keys;
}

// --- The run ------------------------------------------------------------------------

struct run_result {
    int code;
    bool edited;  // the editor ran: the /C road or a first run
    int last_key;
    std::string command;  // the command of the item the countdown chose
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
    result.command = item[chosen_item(result.last_key)].command;
    return result;
}

std::string batch_text(const std::string& command) {
    return std::string("@ECHO OFF\r\nREM *** Batch File Created By Korval Version ") +
           korval_version + "!\r\n" + command;
}

void require_sound_batch_file(const run_input& input, const run_result& result) {
    std::optional<std::string> batch = batch_file_now();
    bool written = batch && !batch->empty();
    if (!written) {
        if (result.code == 0 && !input.editor && !result.edited)
            fail("a boot ended with 0 without writing KV.BAT");
        return;
    }
    if (result.code != 0) fail("KV.BAT written, but the run ended with %d", result.code);
    if (input.editor || result.edited) fail("the editor wrote KV.BAT");
    if (*batch != batch_text(result.command))
        fail("KV.BAT is not the header and the command \"%s\" of item %d", result.command.c_str(),
             chosen_item(result.last_key));
    if (result.command.find_first_of("\r\n") != std::string::npos)
        fail("the command handed on holds a line end");
}

void require_items_kept(const std::optional<item_keys>& before, const run_result& result) {
    std::optional<std::string> after_bytes = memory_file(ini_file);
    if (!after_bytes) fail("KORVAL.INI is gone after the run");
    std::optional<item_keys> after = items_held(after_bytes);
    if (!after) {
        if (static_cast<long>(after_bytes->size()) < ini_max_file_size)
            fail("KORVAL.INI of %zu bytes does not load after the run", after_bytes->size());
        return;
    }
    if (!before || result.edited) return;
    for (const auto& [key, value] : *before) {
        auto kept = after->find(key);
        if (kept == after->end()) fail("%s lost", key.c_str());
        if (kept->second != value)
            fail("%s changed from \"%s\" to \"%s\"", key.c_str(), value.c_str(),
                 kept->second.c_str());
    }
}

void run_one(const std::string& bytes) {
    set_ini_file_ops(&memory_file_ops());
    run_input input = parse(bytes);
    clear_memory_files();
    std::optional<item_keys> before;
    if (!input.no_file) {
        put_memory_file(ini_file, input.file);
        before = items_held(input.file);
    }
    run_result result = run(input);
    if (result.code < 0 || result.code > 2) fail("the run ended with %d", result.code);
    if (open_memory_descriptors() != 0)
        fail("%d descriptors of KORVAL.INI or KV.BAT left open", open_memory_descriptors());
    require_sound_batch_file(input, result);
    require_items_kept(before, result);
}

}  // namespace
}  // namespace korval::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korval::fuzz::run_one(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
