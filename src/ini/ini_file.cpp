// Loading, saving and growing INI documents: the only part of the store that
// touches files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ini/file_ops.h"
#include "ini/ini.h"

namespace korval {

// --- The system calls in use ----------------------------------------------

namespace {

int system_open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
int system_stat(const char* path, struct stat* info) {
    return ::stat(path, info);
}

const ini_file_ops system_ops = {system_open, ::mkstemp, ::write,  ::fchmod,   ::fsync,
                                 ::close,     ::rename,  ::unlink, system_stat};
const ini_file_ops* ops_in_use = &system_ops;

}  // namespace

const ini_file_ops& system_file_ops() {
    return system_ops;
}

const ini_file_ops* set_ini_file_ops(const ini_file_ops* ops) {
    const ini_file_ops* previous = ops_in_use;
    ops_in_use = ops ? ops : &system_ops;
    return previous;
}

const ini_file_ops& ini_ops() {
    return *ops_in_use;
}

// --- Failures ---------------------------------------------------------------

namespace {
ini_failure failure_seen = {};
}

const ini_failure& last_ini_failure() {
    return failure_seen;
}

void clear_ini_failure() {
    failure_seen = {};
}

void record_ini_failure(const char* fname, const char* what, int error) {
    failure_seen.what = what;
    failure_seen.error = error;
    std::snprintf(failure_seen.fname, sizeof failure_seen.fname, "%s", fname ? fname : "");
}

// --- Memory -------------------------------------------------------------------

char* malloca(unsigned long nbytes) {
    if (nbytes == ULONG_MAX) return nullptr;
    return static_cast<char*>(std::malloc(nbytes + 1));
}

void free_ini_info(ini_inforec* ini_info) {
    if (ini_info->ini != nullptr) std::free(ini_info->ini);
}

char* increase_ini_allocation(ini_inforec* ini_info) {
    long new_size = ini_info->allocated + ini_slack;
    if (new_size > ini_max_allocation) return nullptr;
    auto* grown =
        static_cast<char*>(std::realloc(ini_info->ini, static_cast<std::size_t>(new_size)));
    if (grown == nullptr) return nullptr;
    ini_info->ini = grown;
    ini_info->allocated = new_size;
    return grown;
}

// --- Loading --------------------------------------------------------------------

long filesize(std::FILE* stream) {
    long here = std::ftell(stream);
    if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(stream);
    std::fseek(stream, here, SEEK_SET);
    return end;
}

namespace {

// Opens the file for loading; a file that does not exist is created empty and
// marks a first run.  Any other failure (no permission, a folder) fails the
// load without touching the file.  Returns the descriptor, or -1 on failure.
int open_for_loading(const char* fname) {
    const ini_file_ops& ops = ini_ops();
    // O_NONBLOCK: a fifo without a writer must not hang the load.
    int fd = ops.open(fname, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno != ENOENT) {
            record_ini_failure(fname, "cannot be read", errno);
            return -1;
        }
        startup = 1;
        // No O_TRUNC: a file that appeared since is read, never emptied.
        fd = ops.open(fname, O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) {
            record_ini_failure(fname, "cannot be created", errno);
            return -1;
        }
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        record_ini_failure(fname, "cannot be read", errno);
        ops.close(fd);
        return -1;
    }
    if (S_ISDIR(info.st_mode)) {
        record_ini_failure(fname, "is not a regular file", EISDIR);
        ops.close(fd);
        return -1;
    }
    return fd;
}

// The length of the open file in bytes (any length past the largest file
// the store loads as that largest length), the position left at its start;
// -1 when it cannot be measured (a pipe, a terminal).
long descriptor_size(int fd) {
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return -1;
    return end < ini_max_file_size ? static_cast<long>(end) : ini_max_file_size;
}

// Reads up to `size` bytes into `text`, fewer when the file ends first.
// Returns the number read, or -1 when a read fails.
long read_fully(int fd, char* text, long size) {
    long done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, text + done, static_cast<std::size_t>(size - done));
        if (n < 0) return -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

// DOS text reading, in place: drops every CR and ends the text at the first
// Ctrl-Z.  Returns the number of characters kept.
long to_memory_text(char* text, std::size_t length) {
    if (const void* ctrl_z = std::memchr(text, '\x1a', length))
        length = static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - text);
    char* cr = static_cast<char*>(std::memchr(text, '\r', length));
    if (cr == nullptr) return static_cast<long>(length);
    // Every run of characters between two CRs moves down over the CRs so far.
    char* kept = cr;
    const char* end = text + length;
    for (const char* run = cr + 1; run < end;) {
        const void* next = std::memchr(run, '\r', static_cast<std::size_t>(end - run));
        const char* run_end = next ? static_cast<const char*>(next) : end;
        std::memmove(kept, run, static_cast<std::size_t>(run_end - run));
        kept += run_end - run;
        run = run_end + 1;
    }
    return static_cast<long>(kept - text);
}

// Reads the open file into a new buffer with room to grow.  Returns the
// buffer, or null when the file is too large, unreadable or memory runs out.
char* load_text(int fd, ini_inforec* ini_info) {
    long size = descriptor_size(fd);
    if (size < 0) {
        record_ini_failure(ini_info->fname, "cannot be measured", errno);
        return nullptr;
    }
    if (size >= ini_max_file_size) {
        record_ini_failure(ini_info->fname, "is too large", EFBIG);
        return nullptr;
    }
    char* text = malloca(static_cast<unsigned long>(size + ini_slack));
    if (text == nullptr) {
        record_ini_failure(ini_info->fname, "cannot be loaded", ENOMEM);
        return nullptr;
    }
    long delivered = read_fully(fd, text, size);
    if (delivered < 0) {
        record_ini_failure(ini_info->fname, "cannot be read", errno);
        std::free(text);
        return nullptr;
    }
    long length = to_memory_text(text, static_cast<std::size_t>(delivered));
    text[length] = '\0';
    ini_info->ini = text;
    ini_info->fsize = length;
    ini_info->allocated = length + ini_slack;
    return text;
}

}  // namespace

char* open_ini_file(const char* fname, ini_inforec* ini_info) {
    std::memset(ini_info, 0, sizeof *ini_info);
    if (fname == nullptr || std::strlen(fname) > static_cast<std::size_t>(ini_name_length)) {
        record_ini_failure(fname, "has too long a name", ENAMETOOLONG);
        return nullptr;
    }
    std::strcpy(ini_info->fname, fname);
    int fd = open_for_loading(fname);
    if (fd < 0) return nullptr;
    char* text = load_text(fd, ini_info);
    ::close(fd);
    return text;
}

// --- Saving -----------------------------------------------------------------------

namespace {

// DOS text writing: every LF goes out as CR LF.
std::string to_disk_text(const char* text, long length) {
    std::string disk;
    disk.reserve(static_cast<std::size_t>(length) * 2);
    for (long i = 0; i < length; ++i) {
        if (text[i] == '\n') disk += '\r';
        disk += text[i];
    }
    return disk;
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

// The file a save replaces: a symlink's target, so that the link stays.
std::string save_target(const char* fname) {
    char resolved[PATH_MAX];
    return ::realpath(fname, resolved) ? std::string(resolved) : std::string(fname);
}

// Truncates and rewrites `target`: for devices, fifos, new files and folders
// that take no new file.
bool write_in_place(const std::string& target, const std::string& bytes) {
    const ini_file_ops& ops = ini_ops();
    int fd = ops.open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // Devices and fifos cannot be synced (EINVAL); that is no failure.
    bool saved = write_all(fd, bytes) && (ops.fsync(fd) == 0 || errno == EINVAL);
    if (ops.close(fd) != 0) saved = false;
    return saved;
}

// Makes the rename itself durable; a folder that cannot be synced is no
// reason to report a save that already happened as failed.
void sync_folder(const std::string& target) {
    const ini_file_ops& ops = ini_ops();
    std::string::size_type slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    int fd = ops.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    ops.fsync(fd);
    ops.close(fd);
}

bool folder_takes_no_new_file(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// Writes the bytes to a new file beside the regular file `target`, with its
// permission bits, and renames it over `target`.  On failure the temporary
// file is removed and `target` is untouched.
bool replace_file(const std::string& target, mode_t mode, const std::string& bytes) {
    const ini_file_ops& ops = ini_ops();
    std::string temporary = target + ".XXXXXX";
    int fd = ops.mkstemp(&temporary[0]);
    if (fd < 0) return folder_takes_no_new_file(errno) && write_in_place(target, bytes);
    bool saved = ops.fchmod(fd, mode & 07777) == 0 && write_all(fd, bytes) && ops.fsync(fd) == 0;
    if (ops.close(fd) != 0) saved = false;
    if (saved && ops.rename(temporary.c_str(), target.c_str()) != 0) saved = false;
    if (!saved) {
        int error = errno;
        ops.unlink(temporary.c_str());
        errno = error;
        return false;
    }
    sync_folder(target);
    return true;
}

// Saves the text: true when it is on disk; errno tells why not.
bool save_text(const ini_inforec* ini_info) {
    std::string bytes = to_disk_text(ini_info->ini, ini_info->fsize);
    std::string target = save_target(ini_info->fname);
    struct stat info;
    if (ini_ops().stat(target.c_str(), &info) != 0) {
        // A file removed since it was loaded is written anew; any other
        // failure leaves whatever is there alone.
        return errno == ENOENT && write_in_place(target, bytes);
    }
    if (S_ISREG(info.st_mode)) return replace_file(target, info.st_mode, bytes);
    return write_in_place(target, bytes);
}

}  // namespace

int write_ini_file(ini_inforec* ini_info) {
    if (save_text(ini_info)) return 1;
    record_ini_failure(ini_info->fname, "cannot be saved", errno);
    return 0;
}

}  // namespace korval
