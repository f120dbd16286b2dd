// The rig's file faults on Windows: changes to the store's Win32 call table.
#include "editor_rig.h"
// Last: the macros of windows.h must not reach the rig's headers.
#include "platform/win32/file_ops.h"

namespace korval::test {

struct FileCallsChanged::Table {
    win32_file_ops ops = system_win32_file_ops();
    const win32_file_ops* previous = nullptr;
};

FileCallsChanged::FileCallsChanged(void (*change)(Table&)) : table_(new Table) {
    change(*table_);
    table_->previous = set_win32_file_ops(&table_->ops);
}

FileCallsChanged::~FileCallsChanged() {
    set_win32_file_ops(table_->previous);
}

namespace {

BOOL WINAPI write_to_full_disk(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
    *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

void (*run_before_open)() = nullptr;

HANDLE WINAPI watched_create_file(LPCWSTR name, DWORD access, DWORD share,
                                  LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                  HANDLE template_file) {
    run_before_open();
    return system_win32_file_ops().create_file(name, access, share, security, disposition, flags,
                                               template_file);
}

FileCalls counted;

HANDLE WINAPI counted_create_file(LPCWSTR name, DWORD access, DWORD share,
                                  LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                  HANDLE template_file) {
    ++counted.opens;
    return system_win32_file_ops().create_file(name, access, share, security, disposition, flags,
                                               template_file);
}
BOOL WINAPI counted_flush_file_buffers(HANDLE file) {
    ++counted.syncs;
    return system_win32_file_ops().flush_file_buffers(file);
}
BOOL WINAPI counted_move_file_ex(LPCWSTR from, LPCWSTR to, DWORD flags) {
    ++counted.renames;
    return system_win32_file_ops().move_file_ex(from, to, flags);
}

}  // namespace

// A load opens the file; a save makes the new file beside it, flushes it
// and moves it over the old one (the move writes through).
const FileCalls one_load = {1, 0, 0, 0};
const FileCalls one_save = {1, 1, 1, 0};

FileCallsCounted::FileCallsCounted()
    : FileCallsChanged([](Table& table) {
          counted = {};
          table.ops.create_file = counted_create_file;
          table.ops.flush_file_buffers = counted_flush_file_buffers;
          table.ops.move_file_ex = counted_move_file_ex;
      }) {}

FileCalls FileCallsCounted::calls() const {
    return counted;
}

DiskFull::DiskFull()
    : FileCallsChanged([](Table& table) { table.ops.write_file = write_to_full_disk; }) {}

OpensWatched::OpensWatched(void (*before_open)())
    : FileCallsChanged([](Table& table) { table.ops.create_file = watched_create_file; }) {
    run_before_open = before_open;
}

}  // namespace korval::test
