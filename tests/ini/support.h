// Helpers for the INI store's tests: in-memory documents, scratch folders
// and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "ini/ini.h"
#include "support/scratch_folder.h"

namespace korval::testing {

// A document made from `text` as a load makes it (1500 bytes of room),
// released on destruction.  `text` may hold NUL bytes.
struct document {
    ini_inforec info{};

    explicit document(const std::string& text, long room = ini_slack) {
        info.ini = malloca(text.size() + static_cast<unsigned long>(room));
        std::memcpy(info.ini, text.data(), text.size());
        info.ini[text.size()] = '\0';
        info.fsize = static_cast<long>(text.size());
        info.allocated = info.fsize + room;
    }
    ~document() { free_ini_info(&info); }
    document(const document&) = delete;
    document& operator=(const document&) = delete;

    std::string text() const { return std::string(info.ini, static_cast<std::size_t>(info.fsize)); }
};

// The bytes of a string literal, NUL bytes included.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

// Compares long texts, reporting only where they first differ (a full diff
// of two 64 KB texts would take the machine's memory).
inline ::testing::AssertionResult same_text(const std::string& actual,
                                            const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    auto near = [at](const std::string& s) { return ::testing::PrintToString(s.substr(at, 40)); };
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
           << at << ": " << near(actual) << " instead of " << near(expected);
}

// A text with every LF turned into CR LF, as it stands on disk.
inline std::string dos(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each test runs in a fresh temporary folder, which is its current folder
// while it runs and is removed afterwards.  `startup` starts cleared.
class scratch_folder : public ::testing::Test {
   protected:
    void SetUp() override {
        folder_ = make_temp_folder("korval-ini");
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        startup = 0;
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The names in the folder, sorted, separated by blanks.
    std::string folder_listing() const {
        std::string names;
        std::set<std::string> sorted;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            sorted.insert(entry.path().filename().string());
        for (const auto& name : sorted) names += (names.empty() ? "" : " ") + name;
        return names;
    }

    std::filesystem::path folder_;

   private:
    std::filesystem::path previous_;
};

}  // namespace korval::testing
