// Terminal descriptions of the test's own, compiled with tic into a
// folder that TERMINFO names; removed with the folder afterwards.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/scratch_folder.h"

namespace korval {

class TerminfoFolder {
   public:
    // Compiles `source` (terminfo source, one or more descriptions);
    // true when tic took it.
    bool compile(const std::string& source) const {
        std::string file = folder_.file("source.ti");
        std::ofstream(file) << source;
        std::string command = "tic -x -o " + path() + " " + file + " 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }
    const std::string& path() const { return folder_.path(); }

   private:
    testing::TempFolder folder_;
};

}  // namespace korval
