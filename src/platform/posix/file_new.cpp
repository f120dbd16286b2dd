// Writing a new file whole (KV.BAT): whatever stood there is replaced, and a
// failure leaves no file holding older contents.
#include <string>

#include "ini/failure_texts.h"
#include "platform/posix/file_parts.h"

namespace korval::file_platform {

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
    // Renamed into place but not flushed to the disk: the calling script
    // reads it at once, from memory, and a start-up loop removes it before
    // every run, so a crash costs nothing korval would not write again at
    // the next boot.  Two fsyncs would cost a slow card more than the rest
    // of the boot.
    replaced result = may_replace(name) ? replace_whole(name, fresh, bytes, flush::rename_only)
                                        : replaced::failed;
    if (result == replaced::yes) return outcome{};
    if (result == replaced::not_here && write_regular_file_in_place(name, bytes)) return outcome{};
    int error = errno;
    discard(name);
    return failed(failure_text::cannot_be_written, error);
}

}  // namespace korval::file_platform
