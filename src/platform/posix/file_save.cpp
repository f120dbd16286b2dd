// Saving a loaded file: replaced whole, or written in place where it must
// be, in the folder and through the descriptor that its walk checked.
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

// The file to save is open for writing as `file.file`, a regular file.  It
// is replaced whole, keeping its mode, owner and group; written in place
// when it has other hard links, or when no replacement can be made here (a
// folder that takes no new file, a bind-mounted file).
outcome save_open_file(const walked& file, const std::string& bytes) {
    const struct stat& info = file.info;
    if (info.st_nlink == 1) {
        attributes keep{info.st_mode & 07777, true, info.st_uid, info.st_gid};
        replacement result = replace_whole(file.folder.fd(), file.name, keep, bytes);
        if (result.how == replaced::yes) return outcome{};
        if (result.how != replaced::not_here)
            return failed(failure_text::cannot_be_saved, result.error);
    }
    if (!overwrite(file.file.fd(), bytes)) return failed(failure_text::cannot_be_saved, errno);
    return outcome{};
}

// A file that is gone since it was loaded is made anew.
outcome save_new_file(const walked& place, const std::string& bytes) {
    if (!place.folder.open()) return failed(failure_text::cannot_be_saved, ENOENT);
    attributes fresh{new_file_mode(), false, 0, 0};
    replacement result = replace_whole(place.folder.fd(), place.name, fresh, bytes);
    if (result.how == replaced::yes) return outcome{};
    return failed(failure_text::cannot_be_saved, result.error);
}

}  // namespace

// The caller must be able to open the file for writing, as a plain write of
// it would: a read-only file, or another user's, is refused and left alone.
outcome save_file(const char* name, const std::string& bytes) {
    walked file;
    outcome result = walk_to_file(
        name, O_WRONLY, {failure_text::cannot_be_written, failure_text::cannot_be_saved}, file);
    if (!result.ok()) return result;
    if (!file.file.open()) return save_new_file(file, bytes);
    if (!S_ISREG(file.info.st_mode)) return not_a_regular_file(file.info.st_mode);
    return save_open_file(file, bytes);
}

}  // namespace korval::file_platform
