// The table of the POSIX calls the file layer makes, and its replacement
// by tests.
#include "platform/posix/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace korval {

// --- The system calls in use ----------------------------------------------

namespace {

// The C library's open is variadic, so its address does not fit the table's three-argument
// pointer.
int system_open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
int system_fstat(int fd, struct stat* info) {
    return ::fstat(fd, info);
}
int system_stat(const char* path, struct stat* info) {
    return ::stat(path, info);
}
int system_lstat(const char* path, struct stat* info) {
    return ::lstat(path, info);
}

// Filled by position, in the field order of ini_file_ops; swapping entries of one type, such as
// stat and lstat, would still compile.
const ini_file_ops system_ops = {
    system_open, ::mkstemp,   ::read,       ::write,    system_fstat, ::fchmod,
    ::fchown,    ::ftruncate, ::fsync,      ::close,    ::linkat,     ::rename,
    ::unlink,    system_stat, system_lstat, ::readlink,
};
// Never null, so ini_ops dereferences it unchecked.
const ini_file_ops* ops_in_use = &system_ops;

}  // namespace

const ini_file_ops& system_file_ops() {
    return system_ops;
}

// Passing the returned table back in restores it, so replacements can nest.
const ini_file_ops* set_ini_file_ops(const ini_file_ops* ops) {
    const ini_file_ops* previous = ops_in_use;
    ops_in_use = ops ? ops : &system_ops;
    return previous;
}

// A reference kept across set_ini_file_ops still names the earlier table.
const ini_file_ops& ini_ops() {
    return *ops_in_use;
}

}  // namespace korval
