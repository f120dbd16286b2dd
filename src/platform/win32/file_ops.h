// The Win32 calls through which the Windows file layer (files.cpp)
// makes, writes and renames files.  Tests install a table whose calls fail
// on purpose (a full disk, a refused create) to prove that a failed save
// leaves the old file whole and nothing beside it.
#pragma once

#include <windows.h>

namespace korval {

// Each entry has the meaning, results and last-error value of the Win32
// call it is named after.
struct win32_file_ops {
    HANDLE(WINAPI* create_file)
    (LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
     DWORD flags, HANDLE template_file);
    BOOL(WINAPI* write_file)
    (HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
    BOOL(WINAPI* flush_file_buffers)(HANDLE file);
    BOOL(WINAPI* move_file_ex)(LPCWSTR from, LPCWSTR to, DWORD flags);
};

// The table of the real calls.
const win32_file_ops& system_win32_file_ops();

// Installs `ops` (null: the system's) for every later load and save and
// returns the table that was in use.  The table must outlive its use.
const win32_file_ops* set_win32_file_ops(const win32_file_ops* ops);

// The table in use.
const win32_file_ops& win32_ops();

}  // namespace korval
