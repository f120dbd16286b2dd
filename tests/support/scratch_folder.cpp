/*
 * Makes uniquely named folders under the system's temporary folder and ties their removal to an
 * object's lifetime. ScratchFolder's base makes the folder first, then its own constructor enters
 * it; destruction runs the other way round, so the process has left the folder before it is
 * removed. The current folder belongs to the whole process, so overlapping ScratchFolders must
 * nest.
 */
#include "support/scratch_folder.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>

namespace korval::testing {

namespace fs = std::filesystem;

// std::filesystem makes the folder on every platform the tests run on.
std::string make_temp_folder(const std::string& prefix) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%08x", random());
        fs::path candidate = fs::temp_directory_path() / (prefix + suffix);
        std::error_code error;
        // A folder that already has this name gives false with no error set, and the loop draws
        // another suffix.
        if (fs::create_directory(candidate, error)) return candidate.generic_string();
        if (error) throw std::runtime_error("mkdir " + candidate.string() + ": " + error.message());
    }
    throw std::runtime_error("no free name for a temporary folder");
}

TempFolder::TempFolder() : path_(make_temp_folder("korval-test")) {}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void TempFolder::empty() const {
    for (const auto& entry : fs::directory_iterator(path_)) fs::remove_all(entry.path());
}

std::string folder_listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

std::string TempFolder::listing() const {
    return folder_listing(path_);
}

ScratchFolder::ScratchFolder() : previous_(fs::current_path().string()) {
    fs::current_path(path());
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

}  // namespace korval::testing
