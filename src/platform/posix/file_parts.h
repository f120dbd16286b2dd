// What the parts of the POSIX file layer share: the failure outcomes, a
// descriptor closed on every road out, the paths of folders, the links
// followed, and the writing and replacing of whole files that the save and
// KV.BAT's write are built on.  Every call goes through the table of
// file_ops.h.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "ini/failure_texts.h"
#include "ini/file_platform.h"
#include "platform/posix/file_ops.h"

namespace korval::file_platform {

inline outcome failed(const char* what, int error) {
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
inline std::string folder_part(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

inline std::string folder_or_here(const std::string& path) {
    std::string folder = folder_part(path);
    return folder.empty() ? std::string(".") : folder;
}

// The failure that an open of something not a regular file stands for.
inline outcome not_a_regular_file(mode_t mode) {
    return failed(failure_text::is_not_a_regular_file, S_ISDIR(mode) ? EISDIR : EINVAL);
}

// Why an open of `path` failed: something that is no regular file (a
// folder, a fifo without a writer or reader, a socket, a device without its
// driver), or the caller may not open it (`refused`), or `otherwise`.
inline outcome open_failure(int error, const char* refused, const char* otherwise) {
    if (error == EISDIR) return failed(failure_text::is_not_a_regular_file, EISDIR);
    if (error == ENXIO || error == EOPNOTSUPP)
        return failed(failure_text::is_not_a_regular_file, EINVAL);
    if (error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY)
        return failed(refused, error);
    return failed(otherwise, error);
}

// Holds back, for its lifetime, the signals that end the process, so that
// a save runs whole once it has begun to write: one mask set on the way in,
// the caller's own mask put back on the way out, where a signal that came
// meanwhile acts as it would have (the run ends, 128 + the signal) with the
// file saved and no temporary file left.  The faults (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) are never held: the code's own must not wait.
class signals_held {
   public:
    signals_held();
    ~signals_held();
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

   private:
    sigset_t callers_;
};

// --- Links (file_links.cpp) -----------------------------------------------

// Follows `name` through the symlinks that may be followed to the path of
// what they lead to: a file, something else that is no link, or nothing yet
// (a dangling link).  Each link is read relative to its own folder, so no
// folder above needs to be searchable.
outcome resolve(const char* name, std::string& path);

// --- Writing (file_replace.cpp) -------------------------------------------

// Opens an existing file for writing, without emptying it, following no
// link, never waiting (a fifo without a reader) and never taking a terminal.
int open_to_write(const std::string& path);

bool write_all(int fd, const std::string& bytes);

// 0666 less the umask: the mode an ordinary create gives a new file.
mode_t new_file_mode();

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

// Whether a replacement waits for the disk: the new file flushed before the
// rename and the folder after it (a crash then leaves the old contents or
// the new), or the rename alone (a reader never sees part of the new file,
// but a crash may lose it).
enum class flush { to_disk, rename_only };

// Writes `bytes` to a new file given `with` and renames it over `path`
// (which need not exist), flushed as `flushed` says; an unnamed new file
// where the file system allows, else a named one.
replaced replace_whole(const std::string& path, const attributes& with, const std::string& bytes,
                       flush flushed = flush::to_disk);

}  // namespace korval::file_platform
