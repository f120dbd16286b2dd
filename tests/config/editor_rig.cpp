#include "editor_rig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korval::test {

Snapshot WatchedKeyboard::snapshot() const {
    Snapshot shot;
    if (Kit* kit = current_kit()) {
        shot.grid = kit->screen();
        shot.cursor = kit->cursor();
        shot.open_windows = kit->open_windows();
    }
    return shot;
}

int WatchedKeyboard::read_key(nanoseconds_t deadline_ns) {
    key_reads_.push_back(snapshot());
    return script_.read_key(deadline_ns);
}

void WatchedKeyboard::pause(nanoseconds_t deadline_ns) {
    Snapshot shot = snapshot();
    shot.pause_ns = deadline_ns - clock_.now_ns();
    pauses_.push_back(shot);
    script_.pause(deadline_ns);
}

ScratchFolder::ScratchFolder() {
    previous_ = std::filesystem::current_path().string();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "korval-config-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void reset_menu_state() {
    reset_run_state();
    _winfo = WindowInfo{};
}

namespace {
[[noreturn]] void throw_run_ended(int code) {
    throw RunEnded{code};
}
}  // namespace

EditorRig::EditorRig() : previous_ending(set_run_ending(&throw_run_ended)) {
    reset_menu_state();
}

EditorRig::~EditorRig() {
    set_run_ending(previous_ending);
    reset_menu_state();
}

std::string dos(const std::string& text) {
    std::string bytes;
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    return bytes;
}

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const char* path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool exists(const char* path) {
    return std::filesystem::exists(path);
}

static std::string fixture_path(const std::string& name) {
    return std::string(KORVAL_CONFIG_FIXTURES) + "/" + name;
}

std::string fixture(const std::string& name) {
    std::string path = fixture_path(name);
    if (!std::filesystem::exists(path)) ADD_FAILURE() << "missing fixture " << path;
    return read_file(path.c_str());
}

const std::map<int, char>& attribute_legend() {
    static const std::map<int, char> legend = {
        {7, 'g'}, {8, 'd'}, {27, 'c'}, {28, 'r'}, {30, 'y'}, {31, 'w'}, {78, 'R'}, {206, 'B'},
    };
    return legend;
}

void expect_golden(const std::string& name, const std::string& actual) {
    if (std::getenv("KORVAL_UPDATE_GOLDEN") != nullptr) {
        write_file(fixture_path(name).c_str(), actual);
        return;
    }
    EXPECT_EQ(fixture(name), actual) << "screen differs from fixtures/" << name;
}

}  // namespace korval::test
