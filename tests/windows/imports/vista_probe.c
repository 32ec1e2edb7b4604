/* A DLL that imports what Vista brought (SRW locks, GetTickCount64), to show
 * that check-imports refuses such imports. Never loaded. */
#include <windows.h>

static SRWLOCK g_lock = SRWLOCK_INIT;

__declspec(dllexport) ULONGLONG ProbeVistaImports(void) {
    AcquireSRWLockExclusive(&g_lock);
    const ULONGLONG now = GetTickCount64();
    ReleaseSRWLockExclusive(&g_lock);
    return now;
}
