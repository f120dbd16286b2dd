#include "fuzz/memory_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace korval::fuzz {

namespace {

// What belongs to a file apart from its names and offsets. It is held by shared pointer, so a
// descriptor keeps its bytes after the path is unlinked or renamed over.
struct memory_inode_data {
    std::string bytes;
    mode_t mode = 0644;
    ino_t inode = 0;
};

struct open_file {
    std::shared_ptr<memory_inode_data> file;  // null for a folder
    off_t offset = 0;
    bool readable = false;
    bool writable = false;
    std::string path;  // a folder's, as the paths of its files begin
};

// Descriptors start far above any the system hands out, so that one of
// them passed to a real call fails there instead of touching a real file.
constexpr int first_memory_fd = 1 << 29;

struct memory_folder {
    std::map<std::string, std::shared_ptr<memory_inode_data>> files;
    std::map<int, open_file> descriptors;
    ino_t next_inode = 1;
    int next_fd = first_memory_fd;
    mode_t umask = 022;  // the process's umask as far as the store can tell
};

memory_folder& folder() {
    static memory_folder* the_folder = new memory_folder;  // outlives exit-time calls
    return *the_folder;
}

int failure(int error) {
    errno = error;
    return -1;
}

// Keeps the permission, setuid, setgid and sticky bits. The umask is not applied here: memory_open
// takes it off for a named file, and memory_mkstemp passes a fixed 0600.
std::shared_ptr<memory_inode_data> new_file(mode_t mode) {
    auto file = std::make_shared<memory_inode_data>();
    file->mode = mode & 07777;
    file->inode = folder().next_inode++;
    return file;
}

int new_descriptor(std::shared_ptr<memory_inode_data> file, bool readable, bool writable,
                   std::string path = {}) {
    int fd = folder().next_fd++;
    folder().descriptors[fd] = {std::move(file), 0, readable, writable, std::move(path)};
    return fd;
}

// The pointer leads into the map. It survives the opening of other descriptors, but not the close
// of this one or clear_memory_files.
open_file* descriptor(int fd) {
    auto found = folder().descriptors.find(fd);
    return found == folder().descriptors.end() ? nullptr : &found->second;
}

// The key of `name` in the folder open as `at` (AT_FDCWD: the current one,
// whose paths are the names alone).
std::string key_of(int at, const char* name) {
    open_file* open = at == AT_FDCWD ? nullptr : descriptor(at);
    std::string base = open ? open->path : std::string();
    if (std::strcmp(name, ".") == 0) return base;
    if (*name == '/' || base.empty()) return name;
    return base == "/" ? "/" + std::string(name) : base + "/" + name;
}

// The memset makes fields that are not set below, such as owner and times, read as zero. A null
// file stands for a folder.
void fill_stat(const memory_inode_data* file, struct stat* info) {
    std::memset(info, 0, sizeof *info);
    info->st_nlink = 1;
    if (file == nullptr) {
        info->st_mode = S_IFDIR | 0755;
        return;
    }
    info->st_mode = S_IFREG | file->mode;
    info->st_ino = file->inode;
    info->st_size = static_cast<off_t>(file->bytes.size());
}

// --- The calls ------------------------------------------------------------------

// A folder is there when a file is in it (the current one and "/" always).
bool holds_files(const std::string& path) {
    if (path.empty() || path == "/") return true;
    auto after = folder().files.lower_bound(path + "/");
    return after != folder().files.end() &&
           after->first.compare(0, path.size() + 1, path + "/") == 0;
}

int memory_openat(int at, const char* name, int flags, mode_t mode) {
    int access = flags & O_ACCMODE;
    bool readable = access == O_RDONLY || access == O_RDWR;
    bool writable = access == O_WRONLY || access == O_RDWR;
    // O_TMPFILE holds the bits of O_DIRECTORY: an unnamed file in the folder.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        if (!writable) return failure(EINVAL);
        return new_descriptor(new_file(mode), readable, writable);
    }
    std::string path = key_of(at, name);
    auto found = folder().files.find(path);
    if ((flags & O_DIRECTORY) || ((flags & O_PATH) && holds_files(path)))
        return new_descriptor(nullptr, true, false, path);
    if (found == folder().files.end()) {
        if (!(flags & O_CREAT)) return failure(ENOENT);
        found = folder().files.emplace(path, new_file(mode & ~folder().umask)).first;
    } else if ((flags & O_CREAT) && (flags & O_EXCL)) {
        return failure(EEXIST);
    } else if ((flags & O_TRUNC) && writable) {
        found->second->bytes.clear();
    }
    return new_descriptor(found->second, readable, writable);
}

// The kernel of the fuzz targets has no openat2: the walk goes name by name.
int memory_openat2(int, const char*, const struct open_how*) {
    return failure(ENOSYS);
}

ssize_t memory_write(int fd, const void* data, size_t size) {
    open_file* open = descriptor(fd);
    if (open == nullptr || !open->writable || !open->file) return failure(EBADF);
    std::string& bytes = open->file->bytes;
    std::size_t at = static_cast<std::size_t>(open->offset);
    // A write past the end fills the gap with zeros: 3 bytes at offset 10 of a 4-byte file make it
    // 13 long, with bytes 4 to 9 zero.
    if (bytes.size() < at + size) bytes.resize(at + size);
    std::memcpy(&bytes[at], data, size);
    open->offset += static_cast<off_t>(size);
    return static_cast<ssize_t>(size);
}

int memory_fchmod(int fd, mode_t mode) {
    open_file* open = descriptor(fd);
    if (open == nullptr) return failure(EBADF);
    if (open->file) open->file->mode = mode & 07777;
    return 0;
}

// Ownership is not stored, so only the descriptor is checked.
int memory_fchown(int fd, uid_t, gid_t) {
    return descriptor(fd) != nullptr ? 0 : failure(EBADF);
}

int memory_ftruncate(int fd, off_t length) {
    open_file* open = descriptor(fd);
    if (open == nullptr || !open->writable || !open->file) return failure(EBADF);
    if (length < 0) return failure(EINVAL);
    open->file->bytes.resize(static_cast<std::size_t>(length));
    return 0;
}

int memory_fsync(int fd) {
    return descriptor(fd) != nullptr ? 0 : failure(EBADF);
}

int memory_close(int fd) {
    return folder().descriptors.erase(fd) == 1 ? 0 : failure(EBADF);
}

// One process holds every lock.
int memory_flock(int fd, int) {
    return descriptor(fd) != nullptr ? 0 : failure(EBADF);
}

int memory_renameat(int from_at, const char* from_name, int to_at, const char* to_name) {
    std::string from = key_of(from_at, from_name), to = key_of(to_at, to_name);
    auto found = folder().files.find(from);
    if (found == folder().files.end()) return failure(ENOENT);
    if (from == to) return 0;
    std::shared_ptr<memory_inode_data> file = found->second;
    folder().files.erase(found);
    folder().files[to] = std::move(file);
    return 0;
}

// A file gets a name: the file open as `from_dir` (AT_EMPTY_PATH, or a
// path under /proc/self/fd/ with AT_SYMLINK_FOLLOW), or the file named `from`.
int memory_linkat(int from_dir, const char* from, int to_at, const char* to_name, int flags) {
    const std::string to = key_of(to_at, to_name);
    std::shared_ptr<memory_inode_data> file;
    static const std::string fd_folder = "/proc/self/fd/";
    if ((flags & AT_EMPTY_PATH) && *from == '\0') {
        open_file* open = descriptor(from_dir);
        if (open == nullptr) return failure(EBADF);
        file = open->file;
    } else if (std::strncmp(from, fd_folder.c_str(), fd_folder.size()) == 0) {
        open_file* open = descriptor(std::atoi(from + fd_folder.size()));
        if (open == nullptr) return failure(ENOENT);
        file = open->file;
    } else {
        auto found = folder().files.find(key_of(from_dir, from));
        if (found == folder().files.end()) return failure(ENOENT);
        file = found->second;
    }
    if (!file) return failure(EPERM);  // a folder
    if (folder().files.count(to) != 0) return failure(EEXIST);
    folder().files[to] = std::move(file);
    return 0;
}

int memory_unlinkat(int at, const char* name, int) {
    return folder().files.erase(key_of(at, name)) == 1 ? 0 : failure(ENOENT);
}

int memory_fstatat(int at, const char* name, struct stat* info, int) {
    auto found = folder().files.find(key_of(at, name));
    if (found == folder().files.end()) return failure(ENOENT);
    fill_stat(found->second.get(), info);
    return 0;
}

int memory_fstat(int fd, struct stat* info) {
    open_file* open = descriptor(fd);
    if (open == nullptr) return failure(EBADF);
    fill_stat(open->file.get(), info);
    return 0;
}

ssize_t memory_read(int fd, void* data, size_t size) {
    open_file* open = descriptor(fd);
    if (open == nullptr || !open->readable) return failure(EBADF);
    if (!open->file) return failure(EISDIR);
    const std::string& bytes = open->file->bytes;
    // Clamping keeps the subtraction below from wrapping: offset 10 in a 4-byte file gives at 4
    // and n 0, which reads as end of file.
    std::size_t at = std::min(static_cast<std::size_t>(open->offset), bytes.size());
    std::size_t n = std::min(size, bytes.size() - at);
    std::memcpy(data, bytes.data() + at, n);
    open->offset += static_cast<off_t>(n);
    return static_cast<ssize_t>(n);
}

// The folder holds no links.
ssize_t memory_readlinkat(int at, const char* name, char*, size_t) {
    return failure(folder().files.count(key_of(at, name)) != 0 ? EINVAL : ENOENT);
}

int memory_names_in(int fd, std::vector<std::string>& names) {
    open_file* open = descriptor(fd);
    if (open == nullptr) return failure(EBADF);
    if (open->file) return failure(ENOTDIR);
    names.clear();
    const std::string prefix = key_of(fd, "x").substr(0, key_of(fd, "x").size() - 1);
    for (const auto& entry : folder().files) {
        const std::string& path = entry.first;
        if (path.compare(0, prefix.size(), prefix) == 0 &&
            path.find('/', prefix.size()) == std::string::npos)
            names.push_back(path.substr(prefix.size()));
    }
    return 0;
}

}  // namespace

const ini_file_ops& memory_file_ops() {
    static const ini_file_ops ops = [] {
        ini_file_ops memory{};
        memory.openat = memory_openat;
        memory.openat2 = memory_openat2;
        memory.read = memory_read;
        memory.write = memory_write;
        memory.fstat = memory_fstat;
        memory.fstatat = memory_fstatat;
        memory.fchmod = memory_fchmod;
        memory.fchown = memory_fchown;
        memory.ftruncate = memory_ftruncate;
        memory.fsync = memory_fsync;
        memory.close = memory_close;
        memory.flock = memory_flock;
        memory.linkat = memory_linkat;
        memory.renameat = memory_renameat;
        memory.unlinkat = memory_unlinkat;
        memory.readlinkat = memory_readlinkat;
        memory.names_in = memory_names_in;
        return memory;
    }();
    return ops;
}

void clear_memory_files() {
    folder().files.clear();
    folder().descriptors.clear();
}

// Swaps in a new record instead of writing into the old one, so a descriptor opened earlier still
// reads the earlier bytes.
void put_memory_file(const std::string& path, const std::string& bytes) {
    auto file = new_file(0644);
    file->bytes = bytes;
    folder().files[path] = std::move(file);
}

void remove_memory_file(const std::string& path) {
    folder().files.erase(path);
}

std::optional<std::string> memory_file(const std::string& path) {
    auto found = folder().files.find(path);
    if (found == folder().files.end()) return std::nullopt;
    return found->second->bytes;
}

ino_t memory_inode(const std::string& path) {
    auto found = folder().files.find(path);
    return found == folder().files.end() ? 0 : found->second->inode;
}

std::vector<std::string> memory_file_names() {
    std::vector<std::string> names;
    for (const auto& entry : folder().files) names.push_back(entry.first);
    return names;
}

// The count falls only through memory_close and clear_memory_files, so it shows descriptors left
// open.
int open_memory_descriptors() {
    return static_cast<int>(folder().descriptors.size());
}

}  // namespace korval::fuzz

// --- The calls the store makes past its table ----------------------------------------
//
// A target linked with -Wl,--wrap=NAME has every call of NAME land in
// __wrap_NAME; __real_NAME is the call itself.  The store asks the process
// for its ids (a temporary file's name, whose links it follows) and its
// umask (a new file's mode): the ids are asked once and kept, the umask is
// one of the memory folder's own, so that no execution reaches the system.

extern "C" {

pid_t __real_getpid();
uid_t __real_geteuid();

pid_t __wrap_getpid() {
    static const pid_t pid = __real_getpid();
    return pid;
}

uid_t __wrap_geteuid() {
    static const uid_t euid = __real_geteuid();
    return euid;
}

// Returns the previous mask, so a caller can read it by setting 0 and then setting the returned
// value back.
mode_t __wrap_umask(mode_t mask) {
    mode_t& current = korval::fuzz::folder().umask;
    mode_t previous = current;
    current = mask & 0777;
    return previous;
}

}  // extern "C"
