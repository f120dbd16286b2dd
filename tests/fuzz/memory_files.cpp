/*
 * Keeps a flat folder of files in memory and offers open, read, write, link, rename and their kin
 * on it through a table of function pointers. A path and each descriptor opened on it point to one
 * shared record, so bytes written through a descriptor are seen at once under the path. The
 * table's calls, the helpers that seed and inspect files, and the umask wrapper all work on the
 * single folder() object. That state lasts from one execution to the next, so a caller that wants
 * an empty folder calls clear_memory_files first.
 */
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
    // Where the next read or write starts. Truncation leaves it alone, so it can lie past the end
    // of the bytes.
    off_t offset = 0;
    bool readable = false;
    bool writable = false;
};

// Descriptors start far above any the system hands out, so that one of
// them passed to a real call fails there instead of touching a real file.
constexpr int first_memory_fd = 1 << 29;

struct memory_folder {
    std::map<std::string, std::shared_ptr<memory_inode_data>> files;
    std::map<int, open_file> descriptors;
    // Starts at 1 because memory_inode answers 0 for a path that has no file.
    ino_t next_inode = 1;
    // Only counts up, even across clear_memory_files, so a closed number is not handed out again
    // and late use of it gets EBADF.
    int next_fd = first_memory_fd;
    unsigned long next_temporary = 0;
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

int new_descriptor(std::shared_ptr<memory_inode_data> file, bool readable, bool writable) {
    int fd = folder().next_fd++;
    folder().descriptors[fd] = {std::move(file), 0, readable, writable};
    return fd;
}

// The pointer leads into the map. It survives the opening of other descriptors, but not the close
// of this one or clear_memory_files.
open_file* descriptor(int fd) {
    auto found = folder().descriptors.find(fd);
    return found == folder().descriptors.end() ? nullptr : &found->second;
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

int memory_open(const char* path, int flags, mode_t mode) {
    // The access mode is a value, not a set of flags: O_RDONLY is 0, so it has to be masked out
    // and compared.
    int access = flags & O_ACCMODE;
    bool readable = access == O_RDONLY || access == O_RDWR;
    bool writable = access == O_WRONLY || access == O_RDWR;
    // O_TMPFILE holds the bits of O_DIRECTORY: an unnamed file in the folder.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        if (!writable) return failure(EINVAL);
        // The file has no entry in the folder yet. Only this descriptor holds it, and closing it
        // before memory_linkat drops the bytes.
        return new_descriptor(new_file(mode), readable, writable);
    }
    // Has to follow the O_TMPFILE test, whose flag would match here too. The path is not looked
    // up.
    if (flags & O_DIRECTORY) return new_descriptor(nullptr, true, false);
    auto found = folder().files.find(path);
    if (found == folder().files.end()) {
        if (!(flags & O_CREAT)) return failure(ENOENT);
        // Mode 0666 under umask 022 is stored as 0644.
        found = folder().files.emplace(path, new_file(mode & ~folder().umask)).first;
    } else if ((flags & O_CREAT) && (flags & O_EXCL)) {
        return failure(EEXIST);
    } else if ((flags & O_TRUNC) && writable) {
        // Empties the record in place: inode and mode stay, and other descriptors on the file see
        // it empty too.
        found->second->bytes.clear();
    }
    return new_descriptor(found->second, readable, writable);
}

int memory_mkstemp(char* name_template) {
    std::size_t length = std::strlen(name_template);
    // The length test comes first, so the comparison cannot start before the template.
    if (length < 6 || std::strcmp(name_template + length - 6, "XXXXXX") != 0)
        return failure(EINVAL);
    std::string name;
    do {
        // Six digits and a terminator; a count of 12 gives 000012. Only the digits are copied,
        // since the template has its own terminator.
        char suffix[7];
        std::snprintf(suffix, sizeof suffix, "%06lu", folder().next_temporary++ % 1000000);
        std::memcpy(name_template + length - 6, suffix, 6);
        name = name_template;
    } while (folder().files.count(name) != 0);
    auto file = new_file(0600);
    folder().files.emplace(name, file);
    return new_descriptor(file, true, true);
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

int memory_rename(const char* from, const char* to) {
    auto found = folder().files.find(from);
    if (found == folder().files.end()) return failure(ENOENT);
    if (std::strcmp(from, to) == 0) return 0;
    // Holds the record across the erase, which invalidates the iterator and may drop the last
    // other reference.
    std::shared_ptr<memory_inode_data> file = found->second;
    folder().files.erase(found);
    // Replaces a file already at the target; descriptors open on that one keep its old record.
    folder().files[to] = std::move(file);
    return 0;
}

// A file gets a name: the file open as `from_dir` (AT_EMPTY_PATH, or a
// path under /proc/self/fd/ with AT_SYMLINK_FOLLOW), or the file named `from`.
int memory_linkat(int from_dir, const char* from, int, const char* to, int flags) {
    std::shared_ptr<memory_inode_data> file;
    static const std::string fd_folder = "/proc/self/fd/";
    if ((flags & AT_EMPTY_PATH) && *from == '\0') {
        open_file* open = descriptor(from_dir);
        if (open == nullptr) return failure(EBADF);
        file = open->file;
    } else if (std::strncmp(from, fd_folder.c_str(), fd_folder.size()) == 0) {
        // Text that is no number gives 0, which is below first_memory_fd and so ends in ENOENT.
        open_file* open = descriptor(std::atoi(from + fd_folder.size()));
        if (open == nullptr) return failure(ENOENT);
        file = open->file;
    } else {
        auto found = folder().files.find(from);
        if (found == folder().files.end()) return failure(ENOENT);
        file = found->second;
    }
    if (!file) return failure(EPERM);  // a folder
    // Unlike memory_rename, a link does not replace an existing name.
    if (folder().files.count(to) != 0) return failure(EEXIST);
    folder().files[to] = std::move(file);
    return 0;
}

int memory_unlink(const char* path) {
    return folder().files.erase(path) == 1 ? 0 : failure(ENOENT);
}

int memory_stat(const char* path, struct stat* info) {
    auto found = folder().files.find(path);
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
ssize_t memory_readlink(const char* path, char*, size_t) {
    return failure(folder().files.count(path) != 0 ? EINVAL : ENOENT);
}

}  // namespace

const ini_file_ops& memory_file_ops() {
    static const ini_file_ops ops = [] {
        ini_file_ops memory{};
        memory.open = memory_open;
        memory.mkstemp = memory_mkstemp;
        memory.read = memory_read;
        memory.write = memory_write;
        memory.fstat = memory_fstat;
        memory.fchmod = memory_fchmod;
        memory.fchown = memory_fchown;
        memory.ftruncate = memory_ftruncate;
        memory.fsync = memory_fsync;
        memory.close = memory_close;
        memory.linkat = memory_linkat;
        memory.rename = memory_rename;
        memory.unlink = memory_unlink;
        memory.stat = memory_stat;
        memory.lstat = memory_stat;
        memory.readlink = memory_readlink;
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
