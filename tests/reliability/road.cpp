#include "road.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "faulty_file_ops.h"
#include "ini/ini.h"
#include "menu/korval.h"
#include "menu/menu.h"
#include "screen/clock.h"
#include "screen/kit.h"

namespace korval::reliability {

namespace {

struct RunEnded {
    int code;
};

[[noreturn]] void throw_run_ended(int code) {
    throw RunEnded{code};
}

std::string stripped(const std::string& s) {
    const char* blanks = " \t\r\n\v\f";
    std::size_t from = s.find_first_not_of(blanks);
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(blanks) - from + 1);
}

}  // namespace

int run_road(const std::vector<std::string>& args, const std::string& keys) {
    reset_run_state();
    _winfo = WindowInfo{};
    FakeClock clock;
    ScriptedKeyboard keyboard(clock);
    keyboard.type(keys);
    Kit kit(keyboard, clock);
    KitScope scope(kit);
    RunEnding previous = set_run_ending(&throw_run_ended);
    std::vector<std::string> words{"korval"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int code = -1;
    try {
        run_korval(static_cast<int>(words.size()), argv.data());
    } catch (const RunEnded& ended) {
        code = ended.code;
    }
    set_run_ending(previous);
    return code;
}

ScratchFolder::ScratchFolder() {
    previous_ = std::filesystem::current_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "korval-rel-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void ScratchFolder::empty() const {
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        std::filesystem::remove_all(entry.path());
}

std::string ScratchFolder::listing() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.insert(entry.path().filename().string());
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return absent_file;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> keys_of(const std::string& disk_bytes) {
    std::map<std::string, std::string> keys;
    if (disk_bytes == absent_file) return keys;
    std::size_t at = 0;
    while (at < disk_bytes.size()) {
        std::size_t end = disk_bytes.find('\n', at);
        if (end == std::string::npos) end = disk_bytes.size();
        std::string line = stripped(disk_bytes.substr(at, end - at));
        at = end + 1;
        std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '[' || line[0] == ';' || equals == std::string::npos)
            continue;
        std::string key = stripped(line.substr(0, equals));
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        keys.emplace(key, stripped(line.substr(equals + 1)));
    }
    return keys;
}

bool loads(const std::string& path) {
    if (::access(path.c_str(), F_OK) != 0) return false;
    ini_inforec doc;
    if (open_ini_file(path.c_str(), &doc) == nullptr) return false;
    free_ini_info(&doc);
    return true;
}

}  // namespace korval::reliability
