/*
 * Reads and writes whole test files in binary mode, so line ends stay as they are, and builds text
 * with DOS line ends.
 */
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace korval::testing {

std::optional<std::string> read_file_if_present(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_file(const std::string& path) {
    // A missing file and an empty one both give an empty string here; read_file_if_present tells
    // them apart.
    return read_file_if_present(path).value_or("");
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

std::string read_fixture(const std::string& folder, const std::string& name) {
    std::optional<std::string> text = read_file_if_present(folder + "/" + name);
    // ADD_FAILURE marks the test failed but lets it run on, with empty text.
    if (!text) ADD_FAILURE() << "missing fixture " << folder << "/" << name;
    return text.value_or("");
}

std::string dos(const std::string& text) {
    std::string bytes;
    for (char c : text) {
        // Expects bare newlines: "a\n" becomes "a\r\n", but "a\r\n" would become "a\r\r\n".
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    return bytes;
}

std::string batch_bytes(const std::string& command) {
    return "@ECHO OFF\r\nREM *** Batch File Created By Korval Version 1.0!\r\n" + command;
}

}  // namespace korval::testing
