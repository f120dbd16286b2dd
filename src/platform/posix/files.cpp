// The whole-file operations on POSIX systems, every call made through the
// replaceable table of file_ops.h.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "platform/posix/file_ops.h"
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

constexpr int most_links_followed = 40;  // as the kernel: ELOOP past 40 links

outcome failed(const char* what, int error) {
    return outcome{what, error};
}

// Closes a descriptor on every road out of a scope.
struct descriptor {
    int fd;
    explicit descriptor(int fd) : fd(fd) {}
    ~descriptor() {
        if (fd >= 0) ini_ops().close(fd);
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
};

// "a/b/" for "a/b/name", "" for a bare name.
std::string folder_part(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string folder_or_here(const std::string& path) {
    std::string folder = folder_part(path);
    return folder.empty() ? std::string(".") : folder;
}

// The failure that an open of something not a regular file stands for.
outcome not_a_regular_file(mode_t mode) {
    return failed("is not a regular file", S_ISDIR(mode) ? EISDIR : EINVAL);
}

// --- Symlinks ---------------------------------------------------------------------

// A link is followed when it belongs to the caller or to the owner of the
// folder it stands in, as the kernel's protected-symlinks rule has it for
// sticky folders: nobody else can steer root's writes through a link.
bool may_follow(const std::string& link_path, const struct stat& link) {
    if (link.st_uid == ::geteuid()) return true;
    struct stat folder;
    return ini_ops().stat(folder_or_here(link_path).c_str(), &folder) == 0 &&
           link.st_uid == folder.st_uid;
}

// The link's target, relative to the link's own folder.
bool read_link(const std::string& link_path, std::string& target) {
    char buffer[PATH_MAX];
    ssize_t length = ini_ops().readlink(link_path.c_str(), buffer, sizeof buffer);
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) == sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::string read(buffer, static_cast<std::size_t>(length));
    target = read[0] == '/' ? read : folder_part(link_path) + read;
    return true;
}

// Follows `name` through the symlinks that may be followed to the path of
// what they lead to: a file, something else that is no link, or nothing yet
// (a dangling link).  Each link is read relative to its own folder, so no
// folder above needs to be searchable.
outcome resolve(const char* name, std::string& path) {
    path = name;
    for (int links = 0;; ++links) {
        struct stat info;
        if (ini_ops().lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) return outcome{};
            return failed("cannot be read", errno);
        }
        if (!S_ISLNK(info.st_mode)) return outcome{};
        if (links == most_links_followed) return failed("is a symlink loop", ELOOP);
        if (!may_follow(path, info)) return failed("is a symlink of another user", EACCES);
        if (!read_link(path, path)) return failed("cannot be read", errno);
    }
}

// Why an open of `path` failed: something that is no regular file (a
// folder, a fifo without a writer or reader, a socket, a device without its
// driver), or the caller may not open it (`refused`), or `otherwise`.
outcome open_failure(int error, const char* refused, const char* otherwise) {
    if (error == EISDIR) return failed("is not a regular file", EISDIR);
    if (error == ENXIO || error == EOPNOTSUPP) return failed("is not a regular file", EINVAL);
    if (error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY)
        return failed(refused, error);
    return failed(otherwise, error);
}

// --- Loading --------------------------------------------------------------------

// Opens the resolved file for reading, creating it empty when it does not
// exist (`created`).  Opens never block (a fifo), never take a terminal and
// never follow a link swapped in since the path was resolved.
int open_for_loading(const std::string& path, bool& created, outcome& result) {
    const ini_file_ops& ops = ini_ops();
    const int flags = O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ops.open(path.c_str(), O_RDONLY | flags, 0);
        if (fd >= 0 || errno != ENOENT) {
            if (fd < 0) result = open_failure(errno, "cannot be read", "cannot be read");
            return fd;
        }
        created = true;
        // O_EXCL: a file that appeared since is read, never emptied.
        fd = ops.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | flags, 0666);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0) result = failed("cannot be created", errno);
            return fd;
        }
        created = false;
    }
    result = failed("cannot be read", EEXIST);
    return -1;
}

// Reads up to bytes.size() bytes into `bytes`, fewer when the file ends
// first (`bytes` is then cut to what was read).  False when a read fails.
bool read_fully(int fd, std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ini_ops().read(fd, &bytes[done], bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return true;
}

outcome read_regular_file(int fd, std::size_t limit, std::string& bytes) {
    struct stat info;
    if (ini_ops().fstat(fd, &info) != 0) return failed("cannot be read", errno);
    if (!S_ISREG(info.st_mode)) return not_a_regular_file(info.st_mode);
    auto size = static_cast<std::size_t>(info.st_size);
    bytes.assign(size < limit ? size : limit, '\0');
    if (!read_fully(fd, bytes)) return failed("cannot be read", errno);
    return outcome{};
}

// --- Writing ------------------------------------------------------------------------

// Opens an existing file for writing, without emptying it, following no
// link, never waiting (a fifo without a reader) and never taking a terminal.
int open_to_write(const std::string& path) {
    return ini_ops().open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC,
                          0);
}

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

// Writes the bytes over the open file from its start, then cuts it to their
// length, then flushes it.  Never cut first: a crash in between leaves the
// new bytes followed by the end of the old ones, never less than either.
bool overwrite(int fd, const std::string& bytes) {
    const ini_file_ops& ops = ini_ops();
    return write_all(fd, bytes) && ops.ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
           ops.fsync(fd) == 0;
}

// Makes a rename durable; a folder that cannot be synced is no reason to
// report a replacement that already happened as failed.
void sync_folder(const std::string& path) {
    const ini_file_ops& ops = ini_ops();
    descriptor folder(
        ops.open(folder_or_here(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (folder.fd >= 0) ops.fsync(folder.fd);
}

bool folder_takes_no_new_file(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// 0666 less the umask: the mode an ordinary create gives a new file.
mode_t new_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// What a replacement gives the new file: an old file's mode, owner and
// group, or a new file's mode and the caller's own ids.
struct attributes {
    mode_t mode;
    bool keep_owner;
    uid_t owner;
    gid_t group;
};

enum class replaced {
    yes,
    failed,  // errno says why; the file is untouched
    // The folder takes no new file, the temporary name would be too long,
    // the rename is refused (a sticky folder) or the owner cannot be kept:
    // the file is untouched, and writing it in place is the way left.
    not_here,
    // An unnamed file could not be linked (no /proc): try a named one.
    named_instead,
};

// A new file in the folder of `path`, still unnamed where the file system
// allows (O_TMPFILE, so that a crash leaves nothing behind), else under a
// temporary name beside `path`.  `temporary` is the name, empty while
// unnamed.
struct new_file {
    int fd = -1;
    std::string temporary;
};

bool make_new_file(const std::string& path, bool unnamed, new_file& file) {
    const ini_file_ops& ops = ini_ops();
    if (unnamed) {
        file.fd = ops.open(folder_or_here(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        // Older kernels take O_TMPFILE for O_DIRECTORY (EISDIR); some file
        // systems do not offer it (EOPNOTSUPP).
        if (file.fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return file.fd >= 0;
    }
    file.temporary = path + ".XXXXXX";
    file.fd = ops.mkstemp(&file.temporary[0]);
    if (file.fd < 0) file.temporary.clear();
    return file.fd >= 0;
}

// Links an unnamed file under a fresh temporary name beside `path`.
bool name_new_file(const std::string& path, new_file& file) {
    char from[64];
    std::snprintf(from, sizeof from, "/proc/self/fd/%d", file.fd);
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%06x",
                      (static_cast<unsigned>(::getpid()) * 7919u + ++serial) & 0xffffffu);
        std::string name = path + suffix;
        if (ini_ops().linkat(AT_FDCWD, from, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            file.temporary = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

replaced give_up(new_file& file, replaced why) {
    const ini_file_ops& ops = ini_ops();
    int error = errno;
    if (!file.temporary.empty()) ops.unlink(file.temporary.c_str());
    ops.close(file.fd);
    errno = error;
    return why;
}

bool not_here_error(int error) {
    return folder_takes_no_new_file(error) || error == ENAMETOOLONG;
}

// Writes the bytes to a new file with `attributes`, flushes it and renames
// it over `path` (which need not exist).  A link, fifo or device at `path`
// is replaced, never written through.
replaced replace_once(const std::string& path, const attributes& with, const std::string& bytes,
                      bool unnamed) {
    const ini_file_ops& ops = ini_ops();
    new_file file;
    if (!make_new_file(path, unnamed, file))
        return not_here_error(errno) ? replaced::not_here : replaced::failed;
    // The owner first: a change of owner clears the set-id bits.
    if (with.keep_owner && ops.fchown(file.fd, with.owner, with.group) != 0)
        return give_up(file, errno == EPERM ? replaced::not_here : replaced::failed);
    if (ops.fchmod(file.fd, with.mode) != 0 || !write_all(file.fd, bytes) ||
        ops.fsync(file.fd) != 0)
        return give_up(file, replaced::failed);
    if (file.temporary.empty() && !name_new_file(path, file)) {
        if (errno == ENOENT) return give_up(file, replaced::named_instead);  // no /proc
        return give_up(file, not_here_error(errno) ? replaced::not_here : replaced::failed);
    }
    if (ops.rename(file.temporary.c_str(), path.c_str()) != 0)
        return give_up(file, not_here_error(errno) ? replaced::not_here : replaced::failed);
    ops.close(file.fd);
    sync_folder(path);
    return replaced::yes;
}

replaced replace_whole(const std::string& path, const attributes& with, const std::string& bytes) {
    replaced result = replace_once(path, with, bytes, true);
    return result == replaced::named_instead ? replace_once(path, with, bytes, false) : result;
}

// The file to save is open for writing as `fd`, a regular file described by
// `info`.  It is replaced whole, keeping its mode, owner and group; written
// in place when it has other hard links, or when no replacement can be made
// here.
outcome save_open_file(const std::string& path, int fd, const struct stat& info,
                       const std::string& bytes) {
    if (info.st_nlink == 1) {
        attributes keep{info.st_mode & 07777, true, info.st_uid, info.st_gid};
        replaced result = replace_whole(path, keep, bytes);
        if (result == replaced::yes) return outcome{};
        if (result != replaced::not_here) return failed("cannot be saved", errno);
    }
    if (!overwrite(fd, bytes)) return failed("cannot be saved", errno);
    return outcome{};
}

// A file that is gone since it was loaded is made anew.
outcome save_new_file(const std::string& path, const std::string& bytes) {
    attributes fresh{new_file_mode(), false, 0, 0};
    if (replace_whole(path, fresh, bytes) == replaced::yes) return outcome{};
    return failed("cannot be saved", errno);
}

}  // namespace

outcome load_file(const char* name, std::size_t limit, std::string& bytes, bool& created) {
    created = false;
    std::string path;
    outcome result = resolve(name, path);
    if (!result.ok()) return result;
    descriptor file(open_for_loading(path, created, result));
    if (file.fd < 0) return result;
    return read_regular_file(file.fd, limit, bytes);
}

// The caller must be able to open the file for writing, as a plain write of
// it would: a read-only file, or another user's, is refused and left alone.
outcome save_file(const char* name, const std::string& bytes) {
    std::string path;
    outcome result = resolve(name, path);
    if (!result.ok()) return result;
    const ini_file_ops& ops = ini_ops();
    descriptor file(open_to_write(path));
    if (file.fd < 0) {
        if (errno == ENOENT) return save_new_file(path, bytes);
        return open_failure(errno, "cannot be written", "cannot be saved");
    }
    struct stat info;
    if (ops.fstat(file.fd, &info) != 0) return failed("cannot be saved", errno);
    if (!S_ISREG(info.st_mode)) return not_a_regular_file(info.st_mode);
    return save_open_file(path, file.fd, info, bytes);
}

namespace {

// Where the folder takes no new file: the old regular file (never a link) is
// emptied and written.  A crash leaves it empty or whole for the calling
// script, never the new bytes followed by the end of an older command.
bool write_regular_file_in_place(const std::string& path, const std::string& bytes) {
    const ini_file_ops& ops = ini_ops();
    descriptor file(open_to_write(path));
    struct stat info;
    if (file.fd < 0 || ops.fstat(file.fd, &info) != 0) return false;
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return false;
    }
    return ops.ftruncate(file.fd, 0) == 0 && write_all(file.fd, bytes) && ops.fsync(file.fd) == 0;
}

// Leaves no file at `path` that holds older contents: removes it, or where
// the folder allows no removal empties it, if it is a regular file.
void discard(const std::string& path) {
    const ini_file_ops& ops = ini_ops();
    if (ops.unlink(path.c_str()) == 0 || errno == ENOENT) return;
    descriptor file(open_to_write(path));
    struct stat info;
    if (file.fd >= 0 && ops.fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode))
        ops.ftruncate(file.fd, 0);
}

// A regular file at `path` the caller may not open for writing (read-only,
// another user's) is refused, as a plain write of it would be.
bool may_replace(const std::string& path) {
    const ini_file_ops& ops = ini_ops();
    struct stat info;
    if (ops.lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
    descriptor file(open_to_write(path));
    return file.fd >= 0 || (errno != EACCES && errno != EPERM);
}

}  // namespace

outcome write_new_file(const char* name, const std::string& bytes) {
    attributes fresh{new_file_mode(), false, 0, 0};
    replaced result = may_replace(name) ? replace_whole(name, fresh, bytes) : replaced::failed;
    if (result == replaced::yes) return outcome{};
    if (result == replaced::not_here && write_regular_file_in_place(name, bytes)) return outcome{};
    int error = errno;
    discard(name);
    return failed("cannot be written", error);
}

}  // namespace file_platform
}  // namespace korval
