// The rig's file faults on POSIX: changes to the store's POSIX call table.
#include <cerrno>

#include "editor_rig.h"
#include "platform/posix/file_ops.h"

namespace korval::test {

struct FileCallsChanged::Table {
    ini_file_ops ops = system_file_ops();
    const ini_file_ops* previous = nullptr;
};

FileCallsChanged::FileCallsChanged(void (*change)(Table&)) : table_(new Table) {
    change(*table_);
    table_->previous = set_ini_file_ops(&table_->ops);
}

FileCallsChanged::~FileCallsChanged() {
    set_ini_file_ops(table_->previous);
}

namespace {

ssize_t write_to_full_disk(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

void (*run_before_open)() = nullptr;

int watched_openat(int folder, const char* path, int flags, mode_t mode) {
    run_before_open();
    return system_file_ops().openat(folder, path, flags, mode);
}

FileCalls counted;

int counted_openat(int folder, const char* path, int flags, mode_t mode) {
    ++counted.opens;
    return system_file_ops().openat(folder, path, flags, mode);
}
int counted_renameat(int from_folder, const char* from, int to_folder, const char* to) {
    ++counted.renames;
    return system_file_ops().renameat(from_folder, from, to_folder, to);
}
int counted_fsync(int fd) {
    ++counted.syncs;
    return system_file_ops().fsync(fd);
}
int counted_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    ++counted.links;
    return system_file_ops().linkat(from_dir, from, to_dir, to, flags);
}

}  // namespace

// A load opens the folder, looks at the file in it (O_PATH) and opens it;
// a save opens the folder, looks at the file and opens it to write, opens
// the folder again to read (for the temporaries a kill left, and to sync
// the rename) and makes the new file (unnamed): the new file and the
// folder synced, one link, one rename.
const FileCalls one_load = {3, 0, 0, 0};
const FileCalls one_save = {5, 1, 2, 1};

FileCallsCounted::FileCallsCounted()
    : FileCallsChanged([](Table& table) {
          counted = {};
          table.ops.openat = counted_openat;
          table.ops.renameat = counted_renameat;
          table.ops.fsync = counted_fsync;
          table.ops.linkat = counted_linkat;
      }) {}

FileCalls FileCallsCounted::calls() const {
    return counted;
}

DiskFull::DiskFull()
    : FileCallsChanged([](Table& table) { table.ops.write = write_to_full_disk; }) {}

OpensWatched::OpensWatched(void (*before_open)())
    : FileCallsChanged([](Table& table) { table.ops.openat = watched_openat; }) {
    run_before_open = before_open;
}

}  // namespace korval::test
