// Saving a loaded file: replaced whole, or written in place where it must be.
#include <string>

#include "ini/failure_texts.h"
#include "platform/posix/file_parts.h"

namespace korval::file_platform {

namespace {

// Writes the bytes over the open file from its start, then cuts it to their
// length, then flushes it.  Never cut first: a crash in between leaves the
// new bytes followed by the end of the old ones, never less than either.
bool overwrite(int fd, const std::string& bytes) {
    const ini_file_ops& ops = ini_ops();
    signals_held held;  // a signal waits until the file holds the new bytes alone
    return write_all(fd, bytes) && ops.ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
           ops.fsync(fd) == 0;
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
        if (result != replaced::not_here) return failed(failure_text::cannot_be_saved, errno);
    }
    if (!overwrite(fd, bytes)) return failed(failure_text::cannot_be_saved, errno);
    return outcome{};
}

// A file that is gone since it was loaded is made anew.
outcome save_new_file(const std::string& path, const std::string& bytes) {
    attributes fresh{new_file_mode(), false, 0, 0};
    if (replace_whole(path, fresh, bytes) == replaced::yes) return outcome{};
    return failed(failure_text::cannot_be_saved, errno);
}

}  // namespace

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
        return open_failure(errno, failure_text::cannot_be_written, failure_text::cannot_be_saved);
    }
    struct stat info;
    if (ops.fstat(file.fd, &info) != 0) return failed(failure_text::cannot_be_saved, errno);
    if (!S_ISREG(info.st_mode)) return not_a_regular_file(info.st_mode);
    return save_open_file(path, file.fd, info, bytes);
}

}  // namespace korval::file_platform
