// Writing whole files: a new file beside the old, flushed, then renamed
// over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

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

// Writes the bytes to a new file with `attributes`, flushes it (to_disk)
// and renames it over `path` (which need not exist).  A link, fifo or device
// at `path` is replaced, never written through.  From the new file's making
// to the folder's sync after the rename the signals that end the process
// wait, so that only SIGKILL leaves a new file behind, and then a whole one:
// an unnamed file gets its name only once it is written (and flushed).
replaced replace_once(const std::string& path, const attributes& with, const std::string& bytes,
                      flush flushed, bool unnamed) {
    const ini_file_ops& ops = ini_ops();
    signals_held held;
    new_file file;
    if (!make_new_file(path, unnamed, file))
        return not_here_error(errno) ? replaced::not_here : replaced::failed;
    // The owner first: a change of owner clears the set-id bits.
    if (with.keep_owner && ops.fchown(file.fd, with.owner, with.group) != 0)
        return give_up(file, errno == EPERM ? replaced::not_here : replaced::failed);
    if (ops.fchmod(file.fd, with.mode) != 0 || !write_all(file.fd, bytes) ||
        (flushed == flush::to_disk && ops.fsync(file.fd) != 0))
        return give_up(file, replaced::failed);
    if (file.temporary.empty() && !name_new_file(path, file)) {
        if (errno == ENOENT) return give_up(file, replaced::named_instead);  // no /proc
        return give_up(file, not_here_error(errno) ? replaced::not_here : replaced::failed);
    }
    if (ops.rename(file.temporary.c_str(), path.c_str()) != 0)
        return give_up(file, not_here_error(errno) ? replaced::not_here : replaced::failed);
    ops.close(file.fd);
    if (flushed == flush::to_disk) sync_folder(path);
    return replaced::yes;
}

}  // namespace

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

// 0666 less the umask: the mode an ordinary create gives a new file.
mode_t new_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

replaced replace_whole(const std::string& path, const attributes& with, const std::string& bytes,
                       flush flushed) {
    replaced result = replace_once(path, with, bytes, flushed, true);
    return result == replaced::named_instead ? replace_once(path, with, bytes, flushed, false)
                                             : result;
}

}  // namespace korval::file_platform
