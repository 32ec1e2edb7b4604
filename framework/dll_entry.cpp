// The DLL entry: starts the framework and the application object on process
// attach and ends them on detach. The C runtime has constructed the
// application object before this runs and destroys it afterwards.
#include "module_state.h"
#include "win_app.h"

namespace {

BOOL ProcessAttach(HINSTANCE instance) {
    if (!AfxWinInit(instance)) {
        AfxWinTerm();
        return FALSE;
    }
    CWinApp* app = AfxGetApp();
    if (app != nullptr && !app->InitInstance()) {
        app->ExitInstance();
        AfxWinTerm();
        return FALSE;
    }
    return TRUE;
}

// MinGW's runtime reports a detach after a failed attach too; AfxWinTerm then
// finds nothing left to end, and ExitInstance has already run.
void ProcessDetach() {
    if (!AfxGetModuleState()->m_bInitialized)
        return;
    if (CWinApp* app = AfxGetApp())
        app->ExitInstance();
    AfxWinTerm();
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    try {
        switch (reason) {
        case DLL_PROCESS_ATTACH:
            return ProcessAttach(instance);
        case DLL_PROCESS_DETACH:
            ProcessDetach();
            return TRUE;
        case DLL_THREAD_DETACH:
            AfxFreeThreadState();
            return TRUE;
        default:
            return TRUE;
        }
    } catch (...) {
        return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
    }
}
