// What the parts of the POSIX file layer share: the failure outcomes, a
// descriptor closed on every road out, the walk to a file by descriptors,
// and the writing and replacing of whole files that the save and KV.BAT's
// write are built on.  Every call goes through the table of file_ops.h.
#pragma once

#include <fcntl.h>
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

// Owns a descriptor: closes it on every road out of a scope, leaving errno
// as it was, so that a failure is told with the errno of the call that
// failed.
class descriptor {
   public:
    descriptor() = default;
    explicit descriptor(int fd) : fd_(fd) {}
    ~descriptor() { reset(-1); }
    descriptor(descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    descriptor& operator=(descriptor&& other) noexcept {
        if (this != &other) {
            reset(other.fd_);
            other.fd_ = -1;
        }
        return *this;
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;

    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void reset(int fd) {
        if (fd_ >= 0) {
            int error = errno;
            ini_ops().close(fd_);
            errno = error;
        }
        fd_ = fd;
    }

   private:
    int fd_ = -1;
};

// What every open of a file to load or save adds: never wait (a fifo
// without a writer or reader), never take a terminal, never follow a link.
constexpr int plain_open = O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;

// True when two fstat results describe one file.
inline bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The failure that an open of something not a regular file stands for.
inline outcome not_a_regular_file(mode_t mode) {
    return failed(failure_text::is_not_a_regular_file, S_ISDIR(mode) ? EISDIR : EINVAL);
}

// How the failure of the final open of a walk is told: `refused` when the
// caller may not open the file, `otherwise` for any other reason.
struct open_texts {
    const char* refused;
    const char* otherwise;
};

// Why an open failed: something that is no regular file (a folder, a fifo
// without a writer or reader, a socket, a device without its driver), or
// the caller may not open it, or another reason.
inline outcome open_failure(int error, open_texts texts) {
    if (error == EISDIR) return failed(failure_text::is_not_a_regular_file, EISDIR);
    if (error == ENXIO || error == EOPNOTSUPP)
        return failed(failure_text::is_not_a_regular_file, EINVAL);
    if (error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY)
        return failed(texts.refused, error);
    return failed(texts.otherwise, error);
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

// --- The walk (file_walk.cpp) ---------------------------------------------

// Where a walk ended: the folder the file stands in (open with O_PATH), the
// file's name in it, and, when the walk opened it, the file and what fstat
// told of it.  `file` is closed when no file of that name is there: the
// name is free in that folder, or `folder` is closed too when the folder
// itself does not exist.
struct walked {
    descriptor folder;
    std::string name;
    descriptor file;
    struct stat info {};
};

// Walks `path` from the current folder (from "/" when it is absolute), one
// name at a time, each opened relative to the folder before it and with
// O_NOFOLLOW: a link met on the way is read through its own descriptor and
// followed only when it belongs to the caller or root, or to the owner of
// the folder it stands in (and then everything it leads to must be that
// owner's); at most 40 links.  The file at the end is opened with `access`
// (O_RDONLY or O_WRONLY) and checked by fstat on its own descriptor; it is
// never created.  So nothing is looked up twice: what was checked is what
// the caller reads, writes or replaces.
outcome walk_to_file(const char* path, int access, open_texts texts, walked& to);

// As walk_to_file, but only the folders are walked: the last name is left
// as it is (a link there is not followed) and `to.file` stays closed.
outcome walk_to_folder(const char* path, walked& to);

// --- Writing (file_replace.cpp) -------------------------------------------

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
    failed,  // `error` says why; the file is untouched
    // The folder takes no new file, the temporary name would be too long,
    // the rename is refused (a sticky folder, a file mounted on its own, a
    // rename across mounts) or the owner cannot be kept: the file is
    // untouched, and writing it in place is the way left.
    not_here,
};

// How a replacement ended, with the errno of the call that failed.
struct replacement {
    replaced how;
    int error;
};

// Whether a replacement waits for the disk: the new file flushed before the
// rename and the folder after it (a crash then leaves the old contents or
// the new), or the rename alone (a reader never sees part of the new file,
// but a crash may lose it).
enum class flush { to_disk, rename_only };

// Writes `bytes` to a new file given `with` in the folder open as `folder`
// and renames it over `name` there (which need not exist), flushed as
// `flushed` says: an unnamed file where the file system offers it, else a
// named one, locked while it exists.  Temporaries of `name` that a killed
// run left (none of them held by a running save) are removed first.
replacement replace_whole(int folder, const std::string& name, const attributes& with,
                          const std::string& bytes, flush flushed = flush::to_disk);

}  // namespace korval::file_platform
