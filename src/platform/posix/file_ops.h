// The POSIX calls through which the file layer (file_*.cpp) loads and saves
// KORVAL.INI and writes KV.BAT.  Tests install a table whose calls fail
// on purpose (ENOSPC, EIO, EACCES) to prove that a failed save leaves the old
// file whole, or one that keeps its files in memory.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace korval {

// Each entry has the meaning, results and errno of the POSIX call it is
// named after.
struct ini_file_ops {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*mkstemp)(char* name_template);
    ssize_t (*read)(int fd, void* data, size_t size);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fstat)(int fd, struct stat* info);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*ftruncate)(int fd, off_t length);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*stat)(const char* path, struct stat* info);
    int (*lstat)(const char* path, struct stat* info);
    ssize_t (*readlink)(const char* path, char* target, size_t size);
};

// The table of the real system calls.
const ini_file_ops& system_file_ops();

// Installs `ops` (null: the system's) for every later load and save and
// returns the table that was in use.  The table must outlive its use.
const ini_file_ops* set_ini_file_ops(const ini_file_ops* ops);

// The table in use.
const ini_file_ops& ini_ops();

}  // namespace korval
