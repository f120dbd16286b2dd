/*
 * Runs the whole program inside the test process and turns the INI files it leaves into strings
 * and maps that tests can compare. A missing file travels as the absent_file text, which read_file
 * yields and keys_of turns into an empty map. keys_of parses the bytes itself, while loads goes
 * through open_ini_file.
 */
#include "road.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "faulty_file_ops.h"
#include "ini/ini.h"
#include "support/run_rig.h"

namespace korval::reliability {

namespace {

std::string stripped(const std::string& s) {
    const char* blanks = " \t\r\n\v\f";
    std::size_t from = s.find_first_not_of(blanks);
    if (from == std::string::npos) return "";
    // Both positions are inclusive, hence the + 1: " ab " gives 1 and 2, so length 2.
    return s.substr(from, s.find_last_not_of(blanks) - from + 1);
}

}  // namespace

int run_road(const std::vector<std::string>& args, const std::string& keys, std::string* said) {
    testing::RunScope run;
    testing::HeadlessKit headless;
    headless.keyboard.type(keys);
    ::testing::internal::CaptureStderr();
    int code = testing::run_program(args);
    // Taken even when said is null, since gtest allows one stderr capture at a time.
    std::string stderr_text = ::testing::internal::GetCapturedStderr();
    if (said != nullptr) *said = stderr_text;
    return code;
}

std::string read_file(const std::string& path) {
    return testing::read_file_if_present(path).value_or(absent_file);
}

std::map<std::string, std::string> keys_of(const std::string& disk_bytes) {
    std::map<std::string, std::string> keys;
    if (disk_bytes == absent_file) return keys;
    std::size_t at = 0;
    while (at < disk_bytes.size()) {
        std::size_t end = disk_bytes.find('\n', at);
        if (end == std::string::npos) end = disk_bytes.size();
        std::string line = stripped(disk_bytes.substr(at, end - at));
        // After a last line without a newline this passes the size, which ends the loop.
        at = end + 1;
        std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '[' || line[0] == ';' || equals == std::string::npos)
            continue;
        std::string key = stripped(line.substr(0, equals));
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        // emplace leaves an existing key alone, so the first line wins.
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
