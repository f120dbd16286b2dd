// Writing a new file whole (KV.BAT): whatever stood there is replaced, and a
// failure leaves no file holding older contents.
#include <fcntl.h>

#include <string>

#include "ini/failure_texts.h"
#include "platform/posix/file_parts.h"

namespace korval::file_platform {

namespace {

// Opens the file of that name, as it stands, for writing, without emptying
// it (see plain_open).
int open_to_write(const walked& place) {
    return ini_ops().openat(place.folder.fd(), place.name.c_str(), O_WRONLY | plain_open, 0);
}

// Where the folder takes no new file, or the file cannot be renamed over (a
// bind mount): the old regular file (never a link) is emptied and written.
// A crash leaves it empty or whole for the calling script, never the new
// bytes followed by the end of an older command.  The errno of the call
// that failed; ENOENT when there is no such file.
int write_regular_file_in_place(const walked& place, const std::string& bytes) {
    const ini_file_ops& ops = ini_ops();
    descriptor file(open_to_write(place));
    struct stat info;
    if (!file.open() || ops.fstat(file.fd(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    signals_held held;  // emptied and written whole, once begun
    if (ops.ftruncate(file.fd(), 0) != 0 || !write_all(file.fd(), bytes) ||
        ops.fsync(file.fd()) != 0)
        return errno;
    return 0;
}

// Leaves no file of that name that holds older contents: removes it, or
// where the folder allows no removal empties it, if it is a regular file.
void discard(const walked& place) {
    const ini_file_ops& ops = ini_ops();
    if (ops.unlinkat(place.folder.fd(), place.name.c_str(), 0) == 0 || errno == ENOENT) return;
    descriptor file(open_to_write(place));
    struct stat info;
    if (file.open() && ops.fstat(file.fd(), &info) == 0 && S_ISREG(info.st_mode))
        ops.ftruncate(file.fd(), 0);
}

// A regular file there that the caller may not open for writing (read-only,
// another user's) is refused, as a plain write of it would be: 0, or the
// errno of the refusal.
int refusal(const walked& place) {
    const ini_file_ops& ops = ini_ops();
    struct stat info;
    if (ops.fstatat(place.folder.fd(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
        return 0;
    descriptor file(open_to_write(place));
    return file.open() || (errno != EACCES && errno != EPERM) ? 0 : errno;
}

// The errno to tell for a write that failed: the replacement's own, unless
// the write in place got further.
int write_new(const walked& place, const std::string& bytes) {
    if (int refused = refusal(place)) return refused;
    attributes fresh{new_file_mode(), false, 0, 0};
    // Renamed into place but not flushed to the disk: the calling script
    // reads it at once, from memory, and a start-up loop removes it before
    // every run, so a crash costs nothing korval would not write again at
    // the next boot.  Two fsyncs would cost a slow card more than the rest
    // of the boot.
    replacement result =
        replace_whole(place.folder.fd(), place.name, fresh, bytes, flush::rename_only);
    if (result.how == replaced::yes) return 0;
    if (result.how == replaced::failed) return result.error;
    int in_place = write_regular_file_in_place(place, bytes);
    // No file to write in place: the replacement's refusal is the reason.
    return in_place == ENOENT ? result.error : in_place;
}

}  // namespace

outcome write_new_file(const char* name, const std::string& bytes) {
    walked place;
    outcome walk = walk_to_folder(name, place);
    if (!walk.ok()) return failed(failure_text::cannot_be_written, walk.error);
    int error = write_new(place, bytes);
    if (error == 0) return outcome{};
    discard(place);
    return failed(failure_text::cannot_be_written, error);
}

}  // namespace korval::file_platform
