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

int watched_open(const char* path, int flags, mode_t mode) {
    run_before_open();
    return system_file_ops().open(path, flags, mode);
}

FileCalls counted;

int counted_open(const char* path, int flags, mode_t mode) {
    ++counted.opens;
    return system_file_ops().open(path, flags, mode);
}
int counted_mkstemp(char* name_template) {
    ++counted.opens;
    return system_file_ops().mkstemp(name_template);
}
int counted_rename(const char* from, const char* to) {
    ++counted.renames;
    return system_file_ops().rename(from, to);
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

// A load opens the file; a save opens it to write, makes the new file
// (unnamed) and opens the folder to sync the rename: the new file and the
// folder synced, one link, one rename.
const FileCalls one_load = {1, 0, 0, 0};
const FileCalls one_save = {3, 1, 2, 1};

FileCallsCounted::FileCallsCounted()
    : FileCallsChanged([](Table& table) {
          counted = {};
          table.ops.open = counted_open;
          table.ops.mkstemp = counted_mkstemp;
          table.ops.rename = counted_rename;
          table.ops.fsync = counted_fsync;
          table.ops.linkat = counted_linkat;
      }) {}

FileCalls FileCallsCounted::calls() const {
    return counted;
}

DiskFull::DiskFull()
    : FileCallsChanged([](Table& table) { table.ops.write = write_to_full_disk; }) {}

OpensWatched::OpensWatched(void (*before_open)())
    : FileCallsChanged([](Table& table) { table.ops.open = watched_open; }) {
    run_before_open = before_open;
}

}  // namespace korval::test
