// Runs the real korval binary in a folder, headless: standard input and
// output are pipes (or /dev/null), so no terminal is involved.
#pragma once

#include <string>
#include <vector>

namespace korval::e2e {

struct Outcome {
    int exit_code = -1;  // -1 when the process did not exit normally
    std::string output;  // everything written to standard output
    double seconds = 0;  // from start to exit
};

// `input` is written to korval's standard input, which is then closed; with
// `no_input` standard input is /dev/null instead.
Outcome run_headless(const std::string& folder, const std::string& input,
                     const std::vector<std::string>& args = {}, bool no_input = false);

// A fresh folder under /tmp, removed with everything in it on destruction.
class Folder {
   public:
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

   private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace korval::e2e
