#include "menu_test_support.h"

#include <ftw.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "menu/menu.h"

namespace korval::testing {

namespace {

[[noreturn]] void throw_run_ended(int code) {
    throw RunEnded{code};
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

}  // namespace

ScratchFolder::ScratchFolder() {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr) std::abort();
    previous_ = here;
    char pattern[] = "/tmp/korval-menu-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    if (chdir(previous_.c_str()) != 0) std::abort();
    nftw(path_.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool file_exists(const std::string& name) {
    return access(name.c_str(), F_OK) == 0;
}

std::string dos_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string batch_bytes(const std::string& command) {
    return "@ECHO OFF\r\nREM *** Batch File Created By Korval Version 1.0!\r\n" + command;
}

const std::map<int, char>& screen_legend() {
    static const std::map<int, char> legend = {
        {7, '.'}, {8, 's'}, {27, 'c'}, {28, 'r'}, {30, 'y'}, {31, 'w'},
    };
    return legend;
}

MenuTest::MenuTest() {
    reset_run_state();
    previous_ending_ = set_run_ending(throw_run_ended);
}

MenuTest::~MenuTest() {
    set_run_ending(previous_ending_);
    reset_run_state();
}

int MenuTest::run(const std::vector<std::string>& args) {
    std::vector<std::string> words{"korval"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    try {
        run_korval(static_cast<int>(words.size()), argv.data());
    } catch (const RunEnded& ended) {
        return ended.code;
    }
}

int MenuTest::hand_off(std::int16_t eventnum) {
    try {
        do_event(eventnum);
    } catch (const RunEnded& ended) {
        return ended.code;
    }
    return -1;
}

}  // namespace korval::testing
