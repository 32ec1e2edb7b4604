// Writing the trace on Windows: a disk file only, appended in one WriteFile.
// A named pipe whose server never reads, a console, NUL or a serial port is
// no place for a line that must not hold up the query.
#include "snmp/trace.h"

#include <windows.h>

#include <mutex>

namespace zephran {

namespace {

// Wine makes an append-only write a seek to the end and a write, so two
// threads' lines can land on the same octets; Windows appends each WriteFile
// whole. The threads of one process take turns for the write alone (never
// for the open, which may wait on a network share, nor on a console, which
// may be paused), so the trace is whole under both.
std::mutex g_append_turn;

// One WriteFile of the whole line; on a disk file, in turn with the
// process's other threads.
void WriteWhole(HANDLE handle, DWORD type, const std::string& line) {
    std::unique_lock<std::mutex> turn(g_append_turn, std::defer_lock);
    if (type == FILE_TYPE_DISK)
        turn.lock();
    DWORD written = 0;
    WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

} // namespace

// The file takes its folder's inherited access: the spooler and the users'
// processes may all trace into it. FILE_APPEND_DATA alone makes every write
// land at the end, whoever else appends.
void AppendTraceToFile(const char* path, const std::string& line) noexcept {
    const HANDLE file =
        CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    if (GetFileType(file) == FILE_TYPE_DISK)
        WriteWhole(file, FILE_TYPE_DISK, line);
    CloseHandle(file);
}

void AppendTraceToStandardError(const std::string& line) noexcept {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE)
        return;
    const DWORD type = GetFileType(error);
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_CHAR)
        WriteWhole(error, type, line);
}

} // namespace zephran
