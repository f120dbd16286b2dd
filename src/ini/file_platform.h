// The platform's whole-file operations, under the INI store's DOS text
// handling and the batch hand-off.  Each platform implements them in a
// folder of its own (src/platform/posix, src/platform/win32), chosen by the
// build; nothing above this header knows which one runs.
#pragma once

#include <cstddef>
#include <string>

namespace korval::file_platform {

// How an operation ended.  `what` is null on success; otherwise it says what
// is wrong with the file in the words of the store's failure record ("cannot
// be read", "is not a regular file", "cannot be saved", ...: one of
// ini/failure_texts.h), and `error` is
// the errno value that goes with it.
struct outcome {
    const char* what = nullptr;
    int error = 0;

    bool ok() const { return what == nullptr; }
};

// Reads the bytes of the file `name` into `bytes`: all of them, or the first
// `limit` when it holds that many or more (the caller then refuses it).  A
// file that does not exist is created empty and `created` is set; an existing
// file is never emptied or changed.  Only a regular file is read, never
// waited for; a symlink is followed only when it belongs to the caller or to
// the owner of its folder.
outcome load_file(const char* name, std::size_t limit, std::string& bytes, bool& created);

// As load_file, but a file that does not exist is left so: `missing` is set,
// `bytes` stays empty and the outcome is a success.  Creates and changes
// nothing.
outcome read_file(const char* name, std::size_t limit, std::string& bytes, bool& missing);

// Puts `bytes` in the place of the contents of the file `name` (the file a
// load read, through the same links), keeping its mode, owner, group and
// hard links, so that a crash at any moment leaves the old contents or the
// new ones, or where the file must be written in place the new ones followed
// by the end of the old, never less than either.  A file the caller may not
// write is refused.  On failure the file is as it was, but for an in-place
// write that stopped part-way: new bytes over the old, never fewer.
outcome save_file(const char* name, const std::string& bytes);

// Writes `bytes` as the whole new file `name` (0666 less the umask), in the
// place of whatever stood there before: a link, fifo or device is replaced,
// never written through; a regular file the caller may not write is
// refused.  On failure no earlier file of that name is left holding its old
// contents: it is removed, or emptied where it cannot be removed.  A reader
// sees the whole new file or none, but it need not be on the disk yet: a
// crash may lose it (the boot that follows writes it again).
outcome write_new_file(const char* name, const std::string& bytes);

// The operations above as a table, so that a run can be handed the one it
// uses (the run context's "files") and tests can count or fail them.  Each
// entry has the meaning and results of the function it is named after.
struct file_ops {
    outcome (*load_file)(const char* name, std::size_t limit, std::string& bytes, bool& created);
    outcome (*save_file)(const char* name, const std::string& bytes);
    outcome (*write_new_file)(const char* name, const std::string& bytes);
};

// The platform's own operations: what the store uses unless it is handed
// another table.
inline const file_ops& platform_files() {
    static const file_ops files = {load_file, save_file, write_new_file};
    return files;
}

}  // namespace korval::file_platform
