// Loading a whole file: created empty when missing (or only told missing),
// only a regular file read, through the descriptor its walk checked.
#include <fcntl.h>

#include <string>

#include "ini/failure_texts.h"
#include "platform/posix/file_parts.h"

namespace korval::file_platform {

namespace {

// Reads up to bytes.size() bytes into `bytes`, fewer when the file ends
// first (`bytes` is then cut to what was read).  False when a read fails.
bool read_fully(int fd, std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ini_ops().read(fd, &bytes[done], bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return true;
}

outcome read_regular_file(const walked& file, std::size_t limit, std::string& bytes) {
    if (!S_ISREG(file.info.st_mode)) return not_a_regular_file(file.info.st_mode);
    auto size = static_cast<std::size_t>(file.info.st_size);
    bytes.assign(size < limit ? size : limit, '\0');
    if (!read_fully(file.file.fd(), bytes)) return failed(failure_text::cannot_be_read, errno);
    return outcome{};
}

// Creates the missing file empty in the folder its walk reached.  O_EXCL: a
// file that appeared since is read, never emptied (`appeared` is then set).
outcome create_empty(const walked& at, bool& appeared) {
    appeared = false;
    if (!at.folder.open()) return failed(failure_text::cannot_be_created, ENOENT);
    descriptor made(ini_ops().openat(at.folder.fd(), at.name.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | plain_open, 0666));
    if (made.open()) return outcome{};
    appeared = errno == EEXIST;
    return failed(failure_text::cannot_be_created, errno);
}

outcome open_and_read(const char* name, bool create, std::size_t limit, std::string& bytes,
                      bool& created) {
    const open_texts texts{failure_text::cannot_be_read, failure_text::cannot_be_read};
    bytes.clear();
    // A second walk only when a file appeared between the first and the
    // create: that walk checks the new file as the first checked none.
    for (int attempt = 0; attempt < 2; ++attempt) {
        created = false;
        walked file;
        outcome result = walk_to_file(name, O_RDONLY, texts, file);
        if (!result.ok()) return result;
        if (file.file.open()) return read_regular_file(file, limit, bytes);
        created = true;
        if (!create) return outcome{};
        bool appeared;
        result = create_empty(file, appeared);
        if (!appeared) return result;
    }
    created = false;
    return failed(failure_text::cannot_be_read, EEXIST);
}

}  // namespace

outcome load_file(const char* name, std::size_t limit, std::string& bytes, bool& created) {
    return open_and_read(name, true, limit, bytes, created);
}

outcome read_file(const char* name, std::size_t limit, std::string& bytes, bool& missing) {
    return open_and_read(name, false, limit, bytes, missing);
}

}  // namespace korval::file_platform
