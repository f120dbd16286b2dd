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

}  // namespace

DiskFull::DiskFull()
    : FileCallsChanged([](Table& table) { table.ops.write = write_to_full_disk; }) {}

OpensWatched::OpensWatched(void (*before_open)())
    : FileCallsChanged([](Table& table) { table.ops.open = watched_open; }) {
    run_before_open = before_open;
}

}  // namespace korval::test
