// The whole-file operations on POSIX systems, every call made through the
// replaceable table of file_ops.h.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "ini/file_ops.h"
#include "ini/file_platform.h"

namespace korval {

// --- The system calls in use ----------------------------------------------

namespace {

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

const ini_file_ops system_ops = {
    system_open, ::mkstemp,   ::read,       ::write,    system_fstat, ::fchmod,
    ::fchown,    ::ftruncate, ::fsync,      ::close,    ::linkat,     ::rename,
    ::unlink,    system_stat, system_lstat, ::readlink,
};
const ini_file_ops* ops_in_use = &system_ops;

}  // namespace

const ini_file_ops& system_file_ops() {
    return system_ops;
}

const ini_file_ops* set_ini_file_ops(const ini_file_ops* ops) {
    const ini_file_ops* previous = ops_in_use;
    ops_in_use = ops ? ops : &system_ops;
    return previous;
}

const ini_file_ops& ini_ops() {
    return *ops_in_use;
}

namespace file_platform {

namespace {

outcome failed(const char* what, int error) {
    return outcome{what, error};
}

// --- Loading --------------------------------------------------------------------

// Opens the file for loading; a file that does not exist is created empty
// and sets `created`.  Any other failure (no permission, a folder) fails the
// load without touching the file.  Returns the descriptor, or -1 with
// `result` saying why.
int open_for_loading(const char* name, bool& created, outcome& result) {
    const ini_file_ops& ops = ini_ops();
    // O_NONBLOCK: a fifo without a writer must not hang the load.
    int fd = ops.open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno != ENOENT) {
            result = failed("cannot be read", errno);
            return -1;
        }
        created = true;
        // No O_TRUNC: a file that appeared since is read, never emptied.
        fd = ops.open(name, O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) {
            result = failed("cannot be created", errno);
            return -1;
        }
    }
    struct stat info;
    if (ops.fstat(fd, &info) != 0) {
        result = failed("cannot be read", errno);
        ops.close(fd);
        return -1;
    }
    if (S_ISDIR(info.st_mode)) {
        result = failed("is not a regular file", EISDIR);
        ops.close(fd);
        return -1;
    }
    return fd;
}

// The length of the open file in bytes, the position left at its start; -1
// when it cannot be measured (a pipe, a terminal).
long descriptor_size(int fd) {
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return -1;
    return end < LONG_MAX ? static_cast<long>(end) : LONG_MAX;
}

// Reads up to bytes.size() bytes into `bytes`, fewer when the file ends
// first (`bytes` is then cut to what was read).  False when a read fails.
bool read_fully(int fd, std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ini_ops().read(fd, &bytes[done], bytes.size() - done);
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return true;
}

outcome read_open_file(int fd, std::size_t limit, std::string& bytes) {
    long size = descriptor_size(fd);
    if (size < 0) return failed("cannot be measured", errno);
    bytes.assign(static_cast<std::size_t>(size) < limit ? static_cast<std::size_t>(size) : limit,
                 '\0');
    if (!read_fully(fd, bytes)) return failed("cannot be read", errno);
    return outcome{};
}

// --- Saving -----------------------------------------------------------------------

bool write_all(int fd, const std::string& bytes) {
    const ini_file_ops& ops = ini_ops();
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ops.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The file a save replaces: a symlink's target, so that the link stays.
std::string save_target(const char* name) {
    char resolved[PATH_MAX];
    return ::realpath(name, resolved) ? std::string(resolved) : std::string(name);
}

// Truncates and rewrites `target`: for devices, fifos, new files and folders
// that take no new file.
bool write_in_place(const std::string& target, const std::string& bytes) {
    const ini_file_ops& ops = ini_ops();
    int fd = ops.open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // Devices and fifos cannot be synced (EINVAL); that is no failure.
    bool saved = write_all(fd, bytes) && (ops.fsync(fd) == 0 || errno == EINVAL);
    if (ops.close(fd) != 0) saved = false;
    return saved;
}

// Makes the rename itself durable; a folder that cannot be synced is no
// reason to report a save that already happened as failed.
void sync_folder(const std::string& target) {
    const ini_file_ops& ops = ini_ops();
    std::string::size_type slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    int fd = ops.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    ops.fsync(fd);
    ops.close(fd);
}

bool folder_takes_no_new_file(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// Writes the bytes to a new file beside the regular file `target`, with its
// permission bits, and renames it over `target`.  On failure the temporary
// file is removed and `target` is untouched.
bool replace_file(const std::string& target, mode_t mode, const std::string& bytes) {
    const ini_file_ops& ops = ini_ops();
    std::string temporary = target + ".XXXXXX";
    int fd = ops.mkstemp(&temporary[0]);
    if (fd < 0) return folder_takes_no_new_file(errno) && write_in_place(target, bytes);
    bool saved = ops.fchmod(fd, mode & 07777) == 0 && write_all(fd, bytes) && ops.fsync(fd) == 0;
    if (ops.close(fd) != 0) saved = false;
    if (saved && ops.rename(temporary.c_str(), target.c_str()) != 0) saved = false;
    if (!saved) {
        int error = errno;
        ops.unlink(temporary.c_str());
        errno = error;
        return false;
    }
    sync_folder(target);
    return true;
}

bool save_bytes(const char* name, const std::string& bytes) {
    std::string target = save_target(name);
    struct stat info;
    if (ini_ops().stat(target.c_str(), &info) != 0) {
        // A file removed since it was loaded is written anew; any other
        // failure leaves whatever is there alone.
        return errno == ENOENT && write_in_place(target, bytes);
    }
    if (S_ISREG(info.st_mode)) return replace_file(target, info.st_mode, bytes);
    return write_in_place(target, bytes);
}

}  // namespace

outcome load_file(const char* name, std::size_t limit, std::string& bytes, bool& created) {
    created = false;
    outcome result;
    int fd = open_for_loading(name, created, result);
    if (fd < 0) return result;
    result = read_open_file(fd, limit, bytes);
    ini_ops().close(fd);
    return result;
}

outcome save_file(const char* name, const std::string& bytes) {
    if (save_bytes(name, bytes)) return outcome{};
    return failed("cannot be saved", errno);
}

// A write that stops part-way empties the file: part of a command might run
// anything, an empty batch file runs nothing.  Emptying can fail too (a
// device such as /dev/full); the result still tells the caller.
outcome write_new_file(const char* name, const std::string& bytes) {
    const ini_file_ops& ops = ini_ops();
    int fd = ops.open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return failed("cannot be created", errno);
    if (!write_all(fd, bytes)) {
        int error = errno;
        ops.ftruncate(fd, 0);
        ops.close(fd);
        return failed("cannot be written", error);
    }
    if (ops.close(fd) != 0) {
        int error = errno;
        int emptied = ops.open(name, O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
        if (emptied >= 0) ops.close(emptied);
        return failed("cannot be written", error);
    }
    return outcome{};
}

}  // namespace file_platform
}  // namespace korval
