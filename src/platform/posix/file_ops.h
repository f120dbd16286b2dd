// The POSIX calls through which the file layer (file_*.cpp) loads and saves
// KORVAL.INI and writes KV.BAT.  Every path they take is one name relative
// to a folder's descriptor (or the walk's first folder, "." or "/"), so that
// nothing is resolved twice.  Tests install a table whose calls fail on
// purpose (ENOSPC, EIO, EACCES) to prove that a failed save leaves the old
// file whole, or one that keeps its files in memory.
#pragma once

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace korval {

// Each entry has the meaning, results and errno of the POSIX call it is
// named after.
struct ini_file_ops {
    int (*openat)(int folder, const char* path, int flags, mode_t mode);
    // openat2(2), made through syscall() (glibc has no wrapper); ENOSYS where
    // the kernel has none.
    int (*openat2)(int folder, const char* path, const struct open_how* how);
    ssize_t (*read)(int fd, void* data, size_t size);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fstat)(int fd, struct stat* info);
    int (*fstatat)(int folder, const char* path, struct stat* info, int flags);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*ftruncate)(int fd, off_t length);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*flock)(int fd, int operation);
    int (*linkat)(int from_folder, const char* from, int to_folder, const char* to, int flags);
    int (*renameat)(int from_folder, const char* from, int to_folder, const char* to);
    int (*unlinkat)(int folder, const char* path, int flags);
    ssize_t (*readlinkat)(int folder, const char* path, char* target, size_t size);
    // The names in the folder open (for reading) as `folder`, "." and ".."
    // left out, as readdir(3) gives them; the descriptor stays open and
    // usable.  -1 with errno when the folder cannot be read.
    int (*names_in)(int folder, std::vector<std::string>& names);
};

// The table of the real system calls.
const ini_file_ops& system_file_ops();

// Installs `ops` (null: the system's) for every later load and save and
// returns the table that was in use.  The table must outlive its use.
const ini_file_ops* set_ini_file_ops(const ini_file_ops* ops);

// The table in use.
const ini_file_ops& ini_ops();

}  // namespace korval
