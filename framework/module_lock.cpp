#include "module_lock.h"

namespace zf {

namespace {

constexpr LONG kUnmade = 0;
constexpr LONG kMaking = 1;
constexpr LONG kReady = 2;

} // namespace

void ModuleLock::Lock() {
    if (InterlockedCompareExchange(&state_, kMaking, kUnmade) == kUnmade) {
        InitializeCriticalSection(&section_);
        InterlockedExchange(&state_, kReady);
    } else {
        // Another thread is making it: that takes a moment, never a wait on
        // anything else.
        while (InterlockedCompareExchange(&state_, kReady, kReady) != kReady)
            Sleep(0);
    }
    EnterCriticalSection(&section_);
}

void ModuleLock::Unlock() {
    LeaveCriticalSection(&section_);
}

void ModuleLock::Destroy() {
    if (state_ != kReady)
        return;
    DeleteCriticalSection(&section_);
    InterlockedExchange(&state_, kUnmade);
}

} // namespace zf
