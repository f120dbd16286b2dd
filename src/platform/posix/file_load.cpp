// Loading a whole file: created empty when missing (or only told missing),
// only a regular file read.
#include <fcntl.h>

#include <string>

#include "ini/failure_texts.h"
#include "platform/posix/file_parts.h"

namespace korval::file_platform {

namespace {

// Opens the resolved file for reading.  One that does not exist sets
// `created`, and is created empty when `create` says so.  Opens never block
// (a fifo), never take a terminal and never follow a link swapped in since
// the path was resolved.
int open_for_loading(const std::string& path, bool create, bool& created, outcome& result) {
    const ini_file_ops& ops = ini_ops();
    const int flags = O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ops.open(path.c_str(), O_RDONLY | flags, 0);
        if (fd >= 0 || errno != ENOENT) {
            if (fd < 0)
                result =
                    open_failure(errno, failure_text::cannot_be_read, failure_text::cannot_be_read);
            return fd;
        }
        created = true;
        if (!create) return -1;
        // O_EXCL: a file that appeared since is read, never emptied.
        fd = ops.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | flags, 0666);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0) result = failed(failure_text::cannot_be_created, errno);
            return fd;
        }
        created = false;
    }
    result = failed(failure_text::cannot_be_read, EEXIST);
    return -1;
}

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

outcome read_regular_file(int fd, std::size_t limit, std::string& bytes) {
    struct stat info;
    if (ini_ops().fstat(fd, &info) != 0) return failed(failure_text::cannot_be_read, errno);
    if (!S_ISREG(info.st_mode)) return not_a_regular_file(info.st_mode);
    auto size = static_cast<std::size_t>(info.st_size);
    bytes.assign(size < limit ? size : limit, '\0');
    if (!read_fully(fd, bytes)) return failed(failure_text::cannot_be_read, errno);
    return outcome{};
}

outcome open_and_read(const char* name, bool create, std::size_t limit, std::string& bytes,
                      bool& created) {
    created = false;
    std::string path;
    outcome result = resolve(name, path);
    if (!result.ok()) return result;
    descriptor file(open_for_loading(path, create, created, result));
    if (file.fd < 0) return result;
    return read_regular_file(file.fd, limit, bytes);
}

}  // namespace

outcome load_file(const char* name, std::size_t limit, std::string& bytes, bool& created) {
    return open_and_read(name, true, limit, bytes, created);
}

outcome read_file(const char* name, std::size_t limit, std::string& bytes, bool& missing) {
    return open_and_read(name, false, limit, bytes, missing);
}

}  // namespace korval::file_platform
