// A table of the INI store's file operations whose Nth call fails, for
// fault loops in the manner of SQLite's I/O-error tests: run a road with the
// fault at call 1, 2, 3, ... until a run ends before reaching call N.
#pragma once

#include <string>
#include <vector>

namespace korval::reliability {

struct Fault {
    int at_call = 0;          // 1-based; 0 arms nothing
    int error = 0;            // the errno the failing call reports
    bool persistent = false;  // every later call fails too (a disk that stays full)
};

// Installs the table for its lifetime.  Every call but unlinkat is counted
// and may be the one that fails; a failing close still releases its
// descriptor, as close(2) does.  unlinkat, the clean-up after a failed save,
// always runs:
// a disk that refuses even to remove a file leaves the temporary file
// whatever the program does.
// Writes take at most 256 bytes a call, so that a fault can strike halfway
// through a file.  fsync is counted but does not wait for the disk: what
// these tests check is the bytes, not their durability.
class FaultyFileOps {
   public:
    explicit FaultyFileOps(Fault fault);
    ~FaultyFileOps();
    FaultyFileOps(const FaultyFileOps&) = delete;
    FaultyFileOps& operator=(const FaultyFileOps&) = delete;

    // True once a call has failed.
    bool struck() const;
    // The name of the first call that failed ("write", "rename", ...).
    std::string struck_call() const;
    // The calls counted so far, in all and of one name ("openat",
    // "renameat", "fsync", "linkat", ...).
    int calls() const;
    int calls_of(const std::string& call) const;
    // The paths opened (each relative to its folder), and the names renamed
    // to, in order.
    const std::vector<std::string>& opened() const;
    const std::vector<std::string>& renamed_to() const;

    // Records `path`'s bytes after every call that succeeds, once for each
    // new content, in order; "absent" stands for no file.  For a clean run,
    // this is every state the file passes through.
    void record_versions_of(const std::string& path);
    const std::vector<std::string>& versions() const;
};

// What versions() holds for a file that does not exist.
inline const std::string absent_file = std::string("\0absent\0", 8);

}  // namespace korval::reliability
