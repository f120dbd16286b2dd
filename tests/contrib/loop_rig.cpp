/*
 * Lays out two scratch folders for running korval-loop: one as the board, one holding the
 * programs. The constructor fills the program folder, and tests may then swap korval for a script
 * before they start the command line built here. That command runs outside this class, so results
 * come back through files: the logger script and probe.sh append to text files that are read
 * afterwards.
 */
#include "contrib/loop_rig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "support/test_files.h"

namespace korval::contrib {

namespace {

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// logger as the loop calls it: -t TAG -p PRIORITY -- TEXT.
std::string stand_in_logger(const std::string& log) {
    // Each call appends one line: "-t korval-loop -p user.info -- no command chosen" gives
    // "user.info korval-loop: no command chosen".
    return "#!/bin/sh\n"
           "while [ $# -gt 0 ]; do\n"
           "    case $1 in\n"
           "    -t) tag=$2; shift 2 ;;\n"
           "    -p) priority=$2; shift 2 ;;\n"
           "    --) shift; break ;;\n"
           "    *) break ;;\n"
           "    esac\n"
           "done\n"
           "printf '%s %s: %s\\n' \"$priority\" \"$tag\" \"$*\" >> " +
           quoted(log) + "\n";
}

}  // namespace

LoopRig::LoopRig() {
    if (symlink(KORVAL_BINARY, bin_.file("korval").c_str()) != 0)
        throw std::runtime_error("cannot link korval into " + bin_.path());
    std::string loop = bin_.file("korval-loop");
    testing::write_file(loop, testing::read_file(KORVAL_CONTRIB "/korval-loop"));
    chmod(loop.c_str(), 0755);
    std::string logger = bin_.file("logger");
    testing::write_file(logger, stand_in_logger(bin_.file("logged.txt")));
    chmod(logger.c_str(), 0755);
}

void LoopRig::use_stand_in(const std::string& script) const {
    std::string path = bin_.file("korval");
    // The constructor left a symlink here; without removing it first, the write and chmod would
    // follow it and change the real binary.
    unlink(path.c_str());
    testing::write_file(path, script);
    chmod(path.c_str(), 0755);
}

void LoopRig::open_to_all() const {
    chmod(board_.path().c_str(), 0755);
    chmod(bin_.path().c_str(), 0755);
}

std::string LoopRig::loop_program() const {
    return quoted(bin_.file("korval-loop"));
}

std::string LoopRig::loop_command() const {
    // The assignment holds for this one command, so callers can put further assignments or "exec
    // env" in front.
    return "PATH=" + quoted(bin_.path()) + ":\"$PATH\" " + loop_program() + " " +
           quoted(board_.path());
}

std::string LoopRig::logged() const {
    return testing::read_file(bin_.file("logged.txt"));
}

std::string ran(const LoopRig& rig) {
    return testing::read_file(rig.board_file("ran.txt"));
}

void write_probe(const LoopRig& rig) {
    // The redirection covers only the final echo, so the test of descriptor 1 still sees the
    // item's own output.
    testing::write_file(rig.board_file("probe.sh"),
                        "line=$1\n"
                        "for fd in 0 1 2; do\n"
                        "    if [ -t $fd ]; then line=\"$line tty\"; else line=\"$line no\"; fi\n"
                        "done\n"
                        "echo \"$line\" >> ran.txt\n");
}

}  // namespace korval::contrib
