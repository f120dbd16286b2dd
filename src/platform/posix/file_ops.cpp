// The table of the POSIX calls the file layer makes, and its replacement
// by tests.
#include "platform/posix/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korval {

// --- The system calls in use ----------------------------------------------

namespace {

// ::openat is variadic, so its address does not fit the table's four-argument pointer; this gives
// it a fixed signature.
int system_openat(int folder, const char* path, int flags, mode_t mode) {
    return ::openat(folder, path, flags, mode);
}

// The size passed last tells the kernel which layout of open_how the caller was built with.
int system_openat2(int folder, const char* path, const struct open_how* how) {
#ifdef SYS_openat2
    return static_cast<int>(::syscall(SYS_openat2, folder, path, how, sizeof *how));
#else
    (void)folder, (void)path, (void)how;
    errno = ENOSYS;
    return -1;
#endif
}

int system_fstat(int fd, struct stat* info) {
    return ::fstat(fd, info);
}

int system_fstatat(int folder, const char* path, struct stat* info, int flags) {
    return ::fstatat(folder, path, info, flags);
}

// Reads a duplicate of the descriptor, which closedir closes, so that the
// caller's own stays open.
int system_names_in(int folder, std::vector<std::string>& names) {
    // The duplicate shares its read position with the caller's descriptor, hence the rewinddir
    // below: without it a second listing could start at the end.
    int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return -1;
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        int error = errno;
        ::close(copy);
        errno = error;
        return -1;
    }
    ::rewinddir(listing);
    names.clear();
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    // Kept across closedir, which may change errno. On failure `names` holds what was read so far.
    int error = errno;
    ::closedir(listing);
    errno = error;
    return error == 0 ? 0 : -1;
}

// Filled by position, so the order must match ini_file_ops: ::fsync and ::close share a type, and
// swapping them would still compile.
const ini_file_ops system_ops = {
    system_openat, system_openat2, ::read,      ::write,      system_fstat,    system_fstatat,
    ::fchmod,      ::fchown,       ::ftruncate, ::fsync,      ::close,         ::flock,
    ::linkat,      ::renameat,     ::unlinkat,  ::readlinkat, system_names_in,
};
const ini_file_ops* ops_in_use = &system_ops;

}  // namespace

const ini_file_ops& system_file_ops() {
    return system_ops;
}

// Passing the returned table back restores it. Swap only while no descriptor is open, since each
// closes through the table then in use.
const ini_file_ops* set_ini_file_ops(const ini_file_ops* ops) {
    const ini_file_ops* previous = ops_in_use;
    ops_in_use = ops ? ops : &system_ops;
    return previous;
}

const ini_file_ops& ini_ops() {
    return *ops_in_use;
}

}  // namespace korval
