// A lock that needs no initialising call before its first use and that
// every NT from 5.2 on has: a critical section made at the first Lock().
// Static ones are zero-initialised, so a lock is there before any
// constructor of the module runs.
#ifndef ZEPHRAN_FRAMEWORK_MODULE_LOCK_H
#define ZEPHRAN_FRAMEWORK_MODULE_LOCK_H

#include <windows.h>

namespace zf {

class ModuleLock {
public:
    constexpr ModuleLock() = default;
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;

    // Waits for the lock, making it first if no thread has.
    void Lock();
    void Unlock();
    // For the module's end, when no other thread can hold or wait for it:
    // frees the critical section; a later Lock() makes a new one.
    void Destroy();

private:
    volatile LONG state_ = 0; // kUnmade, kMaking or kReady
    CRITICAL_SECTION section_{};
};

// Holds a ModuleLock for a scope.
class ModuleLockGuard {
public:
    explicit ModuleLockGuard(ModuleLock& lock) : lock_(lock) { lock_.Lock(); }
    ~ModuleLockGuard() { lock_.Unlock(); }
    ModuleLockGuard(const ModuleLockGuard&) = delete;
    ModuleLockGuard& operator=(const ModuleLockGuard&) = delete;

private:
    ModuleLock& lock_;
};

} // namespace zf

#endif
