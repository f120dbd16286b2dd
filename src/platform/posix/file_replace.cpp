// Writing whole files: a new file beside the old, flushed, then renamed
// over it, all relative to the descriptor of the folder the walk checked.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/file_parts.h"

namespace korval::file_platform {

namespace {

// Every signal but the faults, made once.
const sigset_t& held_signals() {
    static const sigset_t held = [] {
        sigset_t set;
        sigfillset(&set);
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&set, fault);
        return set;
    }();
    return held;
}

}  // namespace

signals_held::signals_held() {
    sigprocmask(SIG_BLOCK, &held_signals(), &callers_);
}

signals_held::~signals_held() {
    sigprocmask(SIG_SETMASK, &callers_, nullptr);
}

namespace {

bool folder_takes_no_new_file(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

bool not_here_error(int error) {
    return folder_takes_no_new_file(error) || error == ENAMETOOLONG;
}

// A rename refused by the folder, or one the file system cannot make: the
// file is a mount point of its own (EBUSY: a bind-mounted file, a
// container's one-file volume) or on another mount than its folder (EXDEV).
bool rename_not_here(int error) {
    return not_here_error(error) || error == EBUSY || error == EXDEV;
}

// --- Temporary names ------------------------------------------------------

constexpr std::size_t suffix_length = 7;  // "." and six letters or digits

std::string temporary_name(const std::string& name) {
    static const char letters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static unsigned serial = 0;
    unsigned long seed = static_cast<unsigned long>(::getpid()) * 7919u + ++serial * 104729u;
    std::string suffix = ".";
    for (std::size_t i = 1; i < suffix_length; ++i, seed /= 62) suffix += letters[seed % 62];
    return name + suffix;
}

bool is_temporary_of(const std::string& entry, const std::string& name) {
    if (entry.size() != name.size() + suffix_length || entry.compare(0, name.size(), name) != 0 ||
        entry[name.size()] != '.')
        return false;
    for (std::size_t i = name.size() + 1; i < entry.size(); ++i) {
        char c = entry[i];
        bool letter_or_digit =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter_or_digit) return false;
    }
    return true;
}

// True when `fd` is still the file named `name` in `folder`.
bool still_named(int folder, const std::string& name, int fd) {
    const ini_file_ops& ops = ini_ops();
    struct stat open_file, named;
    return ops.fstat(fd, &open_file) == 0 &&
           ops.fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_file(open_file, named);
}

// Removes the temporaries of `name` that a killed run left in the folder
// open for reading as `listing`: korval's own names alone, regular files of
// the caller's with one link, never through a link, and only those no
// process holds.  Every save locks its temporary before it has that name
// (an unnamed file) or before it writes to it (a named one, which it then
// checks is still there), so a running save's is never touched.
void remove_leftovers(int listing, const std::string& name) {
    const ini_file_ops& ops = ini_ops();
    std::vector<std::string> names;
    if (listing < 0 || ops.names_in(listing, names) != 0) return;
    for (const std::string& entry : names) {
        if (!is_temporary_of(entry, name)) continue;
        descriptor left(ops.openat(listing, entry.c_str(), O_RDONLY | plain_open, 0));
        struct stat info;
        if (!left.open() || ops.fstat(left.fd(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || info.st_nlink != 1)
            continue;
        if (ops.flock(left.fd(), LOCK_EX | LOCK_NB) == 0 && still_named(listing, entry, left.fd()))
            ops.unlinkat(listing, entry.c_str(), 0);
    }
}

// --- The new file ---------------------------------------------------------

// A new file in the folder, still unnamed where the file system allows
// (O_TMPFILE, so that a crash leaves nothing behind), else under a
// temporary name beside the file.  `temporary` is the name, empty while
// unnamed.  Either is locked before it gets its name or its bytes.
struct new_file {
    descriptor fd;
    std::string temporary;
};

enum class made { yes, failed, named_instead };

made make_unnamed(int folder, new_file& file) {
    const ini_file_ops& ops = ini_ops();
    file.fd.reset(ops.openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (file.fd.open()) {
        ops.flock(file.fd.fd(), LOCK_EX);  // a new file: nobody else can hold it
        return made::yes;
    }
    // Older kernels take O_TMPFILE for O_DIRECTORY (EISDIR); some file
    // systems do not offer it (EOPNOTSUPP).
    return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? made::named_instead
                                                                     : made::failed;
}

bool make_named(int folder, const std::string& name, new_file& file) {
    const ini_file_ops& ops = ini_ops();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = temporary_name(name);
        descriptor fd(ops.openat(folder, temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.open() && errno == EEXIST) continue;
        if (!fd.open()) return false;
        // Taken by a run clearing leftovers between the create and the
        // lock: it goes, and another name is tried.
        if (ops.flock(fd.fd(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
        if (!still_named(folder, temporary, fd.fd())) continue;
        file.fd = std::move(fd);
        file.temporary = temporary;
        return true;
    }
    errno = EEXIST;
    return false;
}

// Links an unnamed file under a fresh temporary name beside `name`: through
// /proc, or AT_EMPTY_PATH where there is no /proc (which needs the
// capability to read any file).  ENOENT when neither serves.
bool name_new_file(int folder, const std::string& name, new_file& file) {
    const ini_file_ops& ops = ini_ops();
    char from[64];
    std::snprintf(from, sizeof from, "/proc/self/fd/%d", file.fd.fd());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = temporary_name(name);
        int linked = ops.linkat(AT_FDCWD, from, folder, temporary.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT)
            linked = ops.linkat(file.fd.fd(), "", folder, temporary.c_str(), AT_EMPTY_PATH);
        if (linked == 0) {
            file.temporary = temporary;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

struct attempt_result {
    replacement result;
    bool try_named;  // an unnamed file could not be named: try a named one
};

attempt_result give_up(int folder, new_file& file, replaced how, int error,
                       bool try_named = false) {
    if (!file.temporary.empty()) ini_ops().unlinkat(folder, file.temporary.c_str(), 0);
    return {{how, error}, try_named};
}

attempt_result not_here_or_failed(int folder, new_file& file, int error,
                                  bool (*not_here)(int) = not_here_error) {
    return give_up(folder, file, not_here(error) ? replaced::not_here : replaced::failed, error);
}

// Writes the bytes to a new file with `with`, flushes it (to_disk) and
// renames it over `name` (which need not exist).  A link, fifo or device
// there is replaced, never written through.  From the new file's making
// to the folder's sync after the rename the signals that end the process
// wait, so that only SIGKILL leaves a new file behind, and then a whole one
// that the next run removes: an unnamed file gets its name only once it is
// written (and flushed).
attempt_result replace_once(int folder, int listing, const std::string& name,
                            const attributes& with, const std::string& bytes, flush flushed,
                            bool unnamed) {
    const ini_file_ops& ops = ini_ops();
    signals_held held;
    new_file file;
    if (unnamed) {
        made how = make_unnamed(folder, file);
        if (how == made::named_instead) return {{replaced::failed, errno}, true};
        if (how == made::failed) return not_here_or_failed(folder, file, errno);
    } else if (!make_named(folder, name, file)) {
        return not_here_or_failed(folder, file, errno);
    }
    int fd = file.fd.fd();
    // The owner first: a change of owner clears the set-id bits.
    if (with.keep_owner && ops.fchown(fd, with.owner, with.group) != 0)
        return give_up(folder, file, errno == EPERM ? replaced::not_here : replaced::failed, errno);
    if (ops.fchmod(fd, with.mode) != 0 || !write_all(fd, bytes) ||
        (flushed == flush::to_disk && ops.fsync(fd) != 0))
        return give_up(folder, file, replaced::failed, errno);
    if (file.temporary.empty() && !name_new_file(folder, name, file)) {
        if (errno == ENOENT) return give_up(folder, file, replaced::failed, errno, true);
        return not_here_or_failed(folder, file, errno);
    }
    if (ops.renameat(folder, file.temporary.c_str(), folder, name.c_str()) != 0)
        return not_here_or_failed(folder, file, errno, rename_not_here);
    file.fd.reset(-1);
    if (flushed == flush::to_disk && listing >= 0) ops.fsync(listing);
    return {{replaced::yes, 0}, false};
}

}  // namespace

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

// 0666 less the umask: the mode an ordinary create gives a new file.
mode_t new_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

replacement replace_whole(int folder, const std::string& name, const attributes& with,
                          const std::string& bytes, flush flushed) {
    // Read for the leftovers and synced after the rename; a folder the
    // caller may search but not read has neither.
    descriptor listing(ini_ops().openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    remove_leftovers(listing.fd(), name);
    attempt_result attempt = replace_once(folder, listing.fd(), name, with, bytes, flushed, true);
    if (attempt.try_named)
        attempt = replace_once(folder, listing.fd(), name, with, bytes, flushed, false);
    return attempt.result;
}

}  // namespace korval::file_platform
