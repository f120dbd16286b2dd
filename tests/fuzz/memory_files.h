// Files held in memory for the fuzz targets, so that an execution of the
// INI store makes no system call: a load, a save and a one-shot call then
// cost what the store's own code costs.
//
// The store reaches them through its file-operations table (memory_file_ops).
// The few process calls it makes directly (its ids, its umask) are served
// here through the link: a target linked with --wrap for each name in
// fuzz_wrapped_calls (CMakeLists.txt) has those calls land in
// memory_files.cpp.
//
// The files are kept by their paths; a folder descriptor (opened with
// O_DIRECTORY, or O_PATH on a name that files are in) stands for the paths
// that begin with its own, so that a walk name by name finds the file the
// whole path names.  There are no links, and O_TMPFILE makes an unnamed
// file that linkat can name.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/posix/file_ops.h"

namespace korval::fuzz {

// The table of in-memory calls, with the POSIX meaning, results and errno of
// each entry.
const ini_file_ops& memory_file_ops();

// Empties the folder and forgets every descriptor.
void clear_memory_files();

// Puts a file at `path` as a new file (a new inode), mode 0644.
void put_memory_file(const std::string& path, const std::string& bytes);

// Removes the file at `path`, if there is one.
void remove_memory_file(const std::string& path);

// The bytes of the file at `path`, or nothing when there is none.
std::optional<std::string> memory_file(const std::string& path);

// The inode of the file at `path`, 0 when there is none.
ino_t memory_inode(const std::string& path);

// The paths of every file in the folder, sorted.
std::vector<std::string> memory_file_names();

// How many in-memory descriptors are open.
int open_memory_descriptors();

}  // namespace korval::fuzz
