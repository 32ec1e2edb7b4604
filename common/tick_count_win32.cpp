// The static C++ runtime's thread layer (winpthread, under libstdc++'s own
// locks) measures its timed waits with GetTickCount64, which NT 5.2 lacks:
// importing it would keep the DLL from loading on XP x64 and Server 2003.
// This module defines the import's address slot itself, so the linker takes
// it instead of KERNEL32's, and the waits run on the performance counter,
// which every NT has.
#include <windows.h>

namespace {

// Milliseconds on a monotonic clock. Only differences are ever used.
ULONGLONG WINAPI MonotonicMilliseconds() {
    LARGE_INTEGER frequency, counter;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 ||
        !QueryPerformanceCounter(&counter))
        return GetTickCount();
    const auto ticks = static_cast<ULONGLONG>(counter.QuadPart);
    const auto per_second = static_cast<ULONGLONG>(frequency.QuadPart);
    // Split so that ticks * 1000 cannot overflow.
    return ticks / per_second * 1000 + ticks % per_second * 1000 / per_second;
}

} // namespace

extern "C" {
// Named as the import library names the slot; the caller reads it as a
// pointer to the function.
ULONGLONG(WINAPI* __imp_GetTickCount64)() = MonotonicMilliseconds;
}
