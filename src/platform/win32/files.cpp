// The whole-file operations on Windows, on the Win32 file API; the calls
// that make, write and rename files go through the replaceable table of
// file_ops.h.  Names are matched as Windows matches them:
// KORVAL.INI and korval.ini are one file.
#include <windows.h>

#include <cerrno>
#include <string>

#include "ini/failure_texts.h"
#include "ini/file_platform.h"
#include "platform/win32/file_ops.h"

namespace korval {

// --- The system calls in use ----------------------------------------------

namespace {

const win32_file_ops system_ops = {::CreateFileW, ::WriteFile, ::FlushFileBuffers, ::MoveFileExW};
const win32_file_ops* ops_in_use = &system_ops;

}  // namespace

const win32_file_ops& system_win32_file_ops() {
    return system_ops;
}

const win32_file_ops* set_win32_file_ops(const win32_file_ops* ops) {
    const win32_file_ops* previous = ops_in_use;
    ops_in_use = ops ? ops : &system_ops;
    return previous;
}

const win32_file_ops& win32_ops() {
    return *ops_in_use;
}

namespace file_platform {

namespace {

// The errno value that goes with a Win32 error, for the failure record.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
            return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

outcome failed(const char* what, DWORD error) {
    return outcome{what, errno_of(error)};
}

// File names come in the ANSI code page, as the C run-time takes them.
std::wstring wide(const char* name) {
    int length = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name, -1, &result[0], length);
    result.resize(static_cast<std::size_t>(length - 1));
    return result;
}

bool is_folder(const std::wstring& name) {
    DWORD attributes = GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes the handle it holds when it goes.
struct File {
    HANDLE handle;
    explicit File(HANDLE h) : handle(h) {}
    ~File() {
        if (open()) CloseHandle(handle);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool open() const { return handle != INVALID_HANDLE_VALUE; }
    // Closes now; false (GetLastError says why) when the close fails.
    bool close() {
        HANDLE h = handle;
        handle = INVALID_HANDLE_VALUE;
        return CloseHandle(h) != 0;
    }
};

// --- Loading --------------------------------------------------------------------

// Opens the file for loading; a file that does not exist sets `created` and
// is created empty when `create` says so.  Any other failure (no
// permission, a folder) fails the load without touching the file.
HANDLE open_for_loading(const std::wstring& name, bool create, bool& created, outcome& result) {
    HANDLE file = win32_ops().create_file(name.c_str(), GENERIC_READ, share_all, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    DWORD error = GetLastError();
    if (is_folder(name)) {
        result = outcome{failure_text::is_not_a_regular_file, EISDIR};
        return INVALID_HANDLE_VALUE;
    }
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        result = failed(failure_text::cannot_be_read, error);
        return INVALID_HANDLE_VALUE;
    }
    created = true;
    if (!create) return INVALID_HANDLE_VALUE;
    // OPEN_ALWAYS, not CREATE_ALWAYS: a file that appeared since is read,
    // never emptied.
    file = win32_ops().create_file(name.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        result = failed(failure_text::cannot_be_created, GetLastError());
    return file;
}

outcome read_open_file(HANDLE file, std::size_t limit, std::string& bytes) {
    // A device or a pipe (CON, NUL, a named pipe) is no file to load.
    if (GetFileType(file) != FILE_TYPE_DISK)
        return outcome{failure_text::is_not_a_regular_file, EINVAL};
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return failed(failure_text::cannot_be_measured, GetLastError());
    std::size_t wanted = static_cast<unsigned long long>(size.QuadPart) < limit
                             ? static_cast<std::size_t>(size.QuadPart)
                             : limit;
    bytes.assign(wanted, '\0');
    std::size_t done = 0;
    while (done < wanted) {
        DWORD read = 0;
        if (!ReadFile(file, &bytes[done], static_cast<DWORD>(wanted - done), &read, nullptr))
            return failed(failure_text::cannot_be_read, GetLastError());
        if (read == 0) break;
        done += read;
    }
    bytes.resize(done);
    return outcome{};
}

// --- Writing ----------------------------------------------------------------------

bool write_all(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk =
            bytes.size() - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size() - done);
        DWORD written = 0;
        if (!win32_ops().write_file(file, bytes.data() + done, chunk, &written, nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        done += written;
    }
    return true;
}

// Writes `bytes` into the open file, flushes them to the disk and closes it.
bool write_flush_close(File& file, const std::string& bytes) {
    bool written = write_all(file.handle, bytes) && win32_ops().flush_file_buffers(file.handle);
    DWORD error = GetLastError();
    bool closed = file.close();
    if (!written) SetLastError(error);
    return written && closed;
}

bool is_read_only(const std::wstring& target) {
    DWORD attributes = GetFileAttributesW(target.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// What stands in the way of writing `target` before anything is tried: a
// folder, or a read-only file, which is refused as a plain write of it
// would be (wine's MoveFileExW would replace it; Windows' refuses).
outcome refusal(const std::wstring& target) {
    if (is_folder(target)) return outcome{failure_text::is_not_a_regular_file, EISDIR};
    if (is_read_only(target)) return outcome{failure_text::cannot_be_written, EACCES};
    return outcome{};
}

// The attributes of `target` that a new file in its place keeps, as a
// POSIX save keeps the file's mode: hidden, system, archive.  Read-only is
// not among them: a read-only file is not replaced.
DWORD kept_attributes(const std::wstring& target) {
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FILE_ATTRIBUTE_NORMAL;
    DWORD kept =
        attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    return kept ? kept : FILE_ATTRIBUTE_NORMAL;
}

// Makes a new file beside `target` ("KORVAL.INI.~1f3a") with `attributes`,
// open for writing, and names it in `temporary`.
HANDLE create_beside(const std::wstring& target, DWORD attributes, std::wstring& temporary) {
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t suffix[32];
        swprintf(suffix, 32, L".~%lx%x", GetCurrentProcessId(), serial++);
        temporary = target + suffix;
        HANDLE file = win32_ops().create_file(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                              CREATE_NEW, attributes, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

bool folder_takes_no_new_file(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

// Empties and rewrites `target` (or makes it): where the folder takes no
// new file beside it.
bool write_in_place(const std::wstring& target, const std::string& bytes) {
    File file(win32_ops().create_file(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.open() && write_flush_close(file, bytes);
}

// Writes the bytes to a new file beside `target`, flushes it, and renames
// it over `target` (MoveFileExW, write-through), which replaces the old
// file in one step: a crash at any moment leaves the old file or the new
// one.  ReplaceFileW is not used: where it fails part-way it can leave no
// file of the name at all, and wine's moves the old file away before the
// new one comes.  On failure the new file is removed and `target` is
// untouched; false with GetLastError saying why.
bool replace_file(const std::wstring& target, DWORD attributes, const std::string& bytes) {
    std::wstring temporary;
    File file(create_beside(target, attributes, temporary));
    if (!file.open()) {
        DWORD error = GetLastError();
        return folder_takes_no_new_file(error) && write_in_place(target, bytes);
    }
    bool saved = write_flush_close(file, bytes) &&
                 win32_ops().move_file_ex(temporary.c_str(), target.c_str(),
                                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!saved) {
        DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        SetLastError(error);
    }
    return saved;
}

// Leaves no file at `target` that holds older contents: removes it (a
// read-only one too, as a POSIX folder lets its file go), or empties it
// where it cannot be removed.
void discard(const std::wstring& target) {
    if (DeleteFileW(target.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return;
    if (is_read_only(target) && SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL) &&
        DeleteFileW(target.c_str()))
        return;
    File emptied(win32_ops().create_file(target.c_str(), GENERIC_WRITE, share_all, nullptr,
                                         TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

outcome open_and_read(const char* name, bool create, std::size_t limit, std::string& bytes,
                      bool& created) {
    created = false;
    outcome result;
    File file(open_for_loading(wide(name), create, created, result));
    if (!file.open()) return result;
    return read_open_file(file.handle, limit, bytes);
}

}  // namespace

outcome load_file(const char* name, std::size_t limit, std::string& bytes, bool& created) {
    return open_and_read(name, true, limit, bytes, created);
}

outcome read_file(const char* name, std::size_t limit, std::string& bytes, bool& missing) {
    return open_and_read(name, false, limit, bytes, missing);
}

outcome save_file(const char* name, const std::string& bytes) {
    std::wstring target = wide(name);
    outcome refused = refusal(target);
    if (!refused.ok()) return refused;
    if (replace_file(target, kept_attributes(target), bytes)) return outcome{};
    return failed(failure_text::cannot_be_saved, GetLastError());
}

// A failed write leaves no old file of that name behind: part of a command
// might run anything, an old batch file runs what was not chosen, an empty
// one runs nothing.
outcome write_new_file(const char* name, const std::string& bytes) {
    std::wstring target = wide(name);
    outcome refused = refusal(target);
    if (refused.ok() && replace_file(target, FILE_ATTRIBUTE_NORMAL, bytes)) return outcome{};
    int error = refused.ok() ? errno_of(GetLastError()) : refused.error;
    discard(target);
    return outcome{failure_text::cannot_be_written, error};
}

}  // namespace file_platform
}  // namespace korval
