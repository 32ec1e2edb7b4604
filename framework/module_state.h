// State of the framework for this module and for each thread that uses it.
#ifndef ZEPHRAN_FRAMEWORK_MODULE_STATE_H
#define ZEPHRAN_FRAMEWORK_MODULE_STATE_H

#include "containers.h"
#include "module_lock.h"

#include <windows.h>

#include <cstddef>

class CWinApp;

// Each of the socket bookkeeping containers grows by this many entries.
inline constexpr std::size_t kSocketBookkeepingBlockSize = 10;
// Application name derived from the module file name, terminator included.
inline constexpr std::size_t kAppNameCapacity = MAX_PATH;
// Distinct window classes one module can register, and the length of a
// generated class name, terminator included.
inline constexpr std::size_t kMaxRegisteredWndClasses = 16;
inline constexpr std::size_t kWndClassNameCapacity = 96;

// A network event seen for a socket but not yet consumed by a blocking call.
struct AFX_SOCKET_NOTIFICATION {
    UINT_PTR hSocket;
    long lEvents;
};

// Per-thread bookkeeping of the socket classes. No handle -> object map:
// nothing here looks a socket up by its handle.
struct AFX_SOCKET_THREAD_STATE {
    zf::PtrMap* m_pmapDeadSockets; // handles closed while a blocking call waited on them
    zf::BlockArray<AFX_SOCKET_NOTIFICATION>* m_plistSocketNotifications;
};

struct AFX_THREAD_STATE {
    AFX_SOCKET_THREAD_STATE m_socket;
    // Every thread state of the module, so that the module's end frees those
    // of threads that are still running.
    AFX_THREAD_STATE* m_pNext;
    AFX_THREAD_STATE* m_pPrev;
};

struct AFX_MODULE_STATE {
    HINSTANCE m_hCurrentInstanceHandle;
    CWinApp* m_pCurrentWinApp;
    bool m_bInitialized;
    bool m_bSocketsStarted;
    DWORD m_dwThreadStateTls;
    char m_szAppName[kAppNameCapacity];
    zf::ModuleLock m_lock; // guards the thread-state list and the window-class table
    AFX_THREAD_STATE* m_pThreadStates;
    char m_szWndClasses[kMaxRegisteredWndClasses][kWndClassNameCapacity];
    std::size_t m_nWndClasses;
};

// What a library that names no application is called: its file name
// without folder and extension, cut to fit `name`. The path is read
// character by character in the ANSI code page, where the second byte of a
// double-byte character can be 0x5C.
void ComposeAppName(const char* module_path, char (&name)[kAppNameCapacity]);

AFX_MODULE_STATE* AfxGetModuleState();
HINSTANCE AfxGetInstanceHandle();
CWinApp* AfxGetApp();
const char* AfxGetAppName();

// The calling thread's state, or nullptr when it has none (and, with
// `create`, none could be made).
AFX_THREAD_STATE* AfxGetThreadState(bool create);
// Creates whichever of the calling thread's socket containers is
// missing; false when one cannot be had.
bool AfxPrepareSocketThreadState();
// The calling thread's socket bookkeeping when both containers exist.
AFX_SOCKET_THREAD_STATE* AfxGetSocketThreadState();
// Frees the calling thread's state (thread detach).
void AfxFreeThreadState();

// Start and end of the framework for the module.
bool AfxWinInit(HINSTANCE instance);
void AfxWinTerm();

#endif
