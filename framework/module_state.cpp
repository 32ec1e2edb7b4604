#include "module_state.h"
#include "win_app.h"

#include <winsock2.h>

namespace {

constinit AFX_MODULE_STATE g_module_state = {nullptr, nullptr, false,   false, TLS_OUT_OF_INDEXES,
                                             {},      {},      nullptr, {},    0};

void DeleteSocketState(AFX_SOCKET_THREAD_STATE& state) {
    delete state.m_pmapDeadSockets;
    delete state.m_plistSocketNotifications;
    state = AFX_SOCKET_THREAD_STATE{};
}

// The caller holds m_lock. A state without a predecessor is the head, so the head moves on to its
// successor.
void Unlink(AFX_MODULE_STATE& module, AFX_THREAD_STATE* state) {
    if (state->m_pPrev != nullptr)
        state->m_pPrev->m_pNext = state->m_pNext;
    else
        module.m_pThreadStates = state->m_pNext;
    if (state->m_pNext != nullptr)
        state->m_pNext->m_pPrev = state->m_pPrev;
}

void SetAppNameFromModule(AFX_MODULE_STATE& module, HINSTANCE instance) {
    char path[kAppNameCapacity] = {};
    const DWORD n = GetModuleFileNameA(instance, path, static_cast<DWORD>(kAppNameCapacity));
    // A result equal to the capacity means that the path was cut; an empty path, and so an empty
    // name, replaces a partial one.
    if (n == 0 || n >= kAppNameCapacity)
        path[0] = '\0';
    ComposeAppName(path, module.m_szAppName);
}

} // namespace

AFX_MODULE_STATE* AfxGetModuleState() {
    return &g_module_state;
}

HINSTANCE AfxGetInstanceHandle() {
    return g_module_state.m_hCurrentInstanceHandle;
}

CWinApp* AfxGetApp() {
    return g_module_state.m_pCurrentWinApp;
}

const char* AfxGetAppName() {
    CWinApp* app = g_module_state.m_pCurrentWinApp;
    if (app != nullptr && app->m_pszAppName != nullptr)
        return app->m_pszAppName;
    return g_module_state.m_szAppName;
}

AFX_THREAD_STATE* AfxGetThreadState(bool create) {
    AFX_MODULE_STATE& module = g_module_state;
    if (module.m_dwThreadStateTls == TLS_OUT_OF_INDEXES)
        return nullptr;
    auto* state = static_cast<AFX_THREAD_STATE*>(TlsGetValue(module.m_dwThreadStateTls));
    if (state != nullptr || !create)
        return state;
    state = new (std::nothrow) AFX_THREAD_STATE{};
    if (state == nullptr)
        return nullptr;
    if (!TlsSetValue(module.m_dwThreadStateTls, state)) {
        delete state;
        return nullptr;
    }
    module.m_lock.Lock();
    state->m_pNext = module.m_pThreadStates;
    if (state->m_pNext != nullptr)
        state->m_pNext->m_pPrev = state;
    module.m_pThreadStates = state;
    module.m_lock.Unlock();
    return state;
}

bool AfxPrepareSocketThreadState() {
    AFX_THREAD_STATE* state = AfxGetThreadState(true);
    if (state == nullptr)
        return false;
    AFX_SOCKET_THREAD_STATE& s = state->m_socket;
    if (s.m_pmapDeadSockets == nullptr)
        s.m_pmapDeadSockets = new (std::nothrow) zf::PtrMap(kSocketBookkeepingBlockSize);
    if (s.m_plistSocketNotifications == nullptr)
        s.m_plistSocketNotifications =
            new (std::nothrow) zf::BlockArray<AFX_SOCKET_NOTIFICATION>(kSocketBookkeepingBlockSize);
    return AfxGetSocketThreadState() != nullptr;
}

AFX_SOCKET_THREAD_STATE* AfxGetSocketThreadState() {
    AFX_THREAD_STATE* state = AfxGetThreadState(false);
    if (state == nullptr)
        return nullptr;
    AFX_SOCKET_THREAD_STATE& s = state->m_socket;
    if (s.m_pmapDeadSockets == nullptr || s.m_plistSocketNotifications == nullptr)
        return nullptr;
    return &s;
}

void AfxFreeThreadState() {
    AFX_MODULE_STATE& module = g_module_state;
    AFX_THREAD_STATE* state = AfxGetThreadState(false);
    if (state == nullptr)
        return;
    TlsSetValue(module.m_dwThreadStateTls, nullptr);
    module.m_lock.Lock();
    Unlink(module, state);
    module.m_lock.Unlock();
    DeleteSocketState(state->m_socket);
    delete state;
}

bool AfxWinInit(HINSTANCE instance) {
    AFX_MODULE_STATE& module = g_module_state;
    if (module.m_bInitialized)
        return true;
    module.m_hCurrentInstanceHandle = instance;
    module.m_dwThreadStateTls = TlsAlloc();
    // m_bInitialized is still false here, so AfxWinTerm will find nothing to end.
    if (module.m_dwThreadStateTls == TLS_OUT_OF_INDEXES)
        return false;
    SetAppNameFromModule(module, instance);
    if (CWinApp* app = module.m_pCurrentWinApp) {
        app->m_hInstance = instance;
        if (app->m_pszAppName == nullptr)
            app->m_pszAppName = module.m_szAppName;
    }
    module.m_bInitialized = true;
    return true;
}

void AfxWinTerm() {
    AFX_MODULE_STATE& module = g_module_state;
    if (!module.m_bInitialized)
        return;
    module.m_bInitialized = false;

    module.m_lock.Lock();
    for (std::size_t i = 0; i < module.m_nWndClasses; ++i)
        UnregisterClassA(module.m_szWndClasses[i], module.m_hCurrentInstanceHandle);
    module.m_nWndClasses = 0;
    AFX_THREAD_STATE* states = module.m_pThreadStates;
    module.m_pThreadStates = nullptr;
    module.m_lock.Unlock();

    while (states != nullptr) {
        AFX_THREAD_STATE* next = states->m_pNext;
        DeleteSocketState(states->m_socket);
        delete states;
        states = next;
    }
    TlsFree(module.m_dwThreadStateTls);
    module.m_dwThreadStateTls = TLS_OUT_OF_INDEXES;

    if (module.m_bSocketsStarted) {
        module.m_bSocketsStarted = false;
        WSACleanup();
    }
    module.m_lock.Destroy();
}
