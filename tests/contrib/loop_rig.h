// A board folder for korval-loop, and a folder of programs laid out as
// installed: a copy of the loop with "korval" beside it, the real binary or
// a stand-in script, and a stand-in logger that the loop finds on PATH.
#pragma once

#include <string>

#include "support/scratch_folder.h"

namespace korval::contrib {

class LoopRig {
   public:
    // korval beside the loop is the real binary.
    LoopRig();

    const testing::TempFolder& board() const { return board_; }
    std::string board_file(const std::string& name) const { return board_.file(name); }

    // korval beside the loop becomes the shell script `script`.
    void use_stand_in(const std::string& script) const;

    // Lets every user read and enter both folders, for a loop run as
    // another user; only their owner can change them.
    void open_to_all() const;

    // The loop's path, quoted for /bin/sh.
    std::string loop_program() const;
    // A /bin/sh command line that runs the loop on the board folder, the
    // stand-in logger first on PATH.
    std::string loop_command() const;

    // What the loop sent to the stand-in logger: one line per message,
    // "PRIORITY TAG: TEXT" as syslog shows it.
    std::string logged() const;
    // A file among the programs, for what the loop writes elsewhere.
    std::string bin_file(const std::string& name) const { return bin_.file(name); }

   private:
    testing::TempFolder board_;
    testing::TempFolder bin_;
};

// The text of ran.txt, where probe.sh notes each item it ran: one line
// "N tty tty tty", with "no" for each of standard input, output and error
// that is not a terminal.
std::string ran(const LoopRig& rig);

// Writes probe.sh into the board folder: items run it as "sh probe.sh N".
void write_probe(const LoopRig& rig);

}  // namespace korval::contrib
