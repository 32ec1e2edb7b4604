#include "win_app.h"

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* app_name) : m_pszAppName(app_name), m_hInstance(nullptr) {
    AfxGetModuleState()->m_pCurrentWinApp = this;
}

CWinApp::~CWinApp() {
    AFX_MODULE_STATE* module = AfxGetModuleState();
    if (module->m_pCurrentWinApp == this)
        module->m_pCurrentWinApp = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

// A library keeps no settings, so there is nothing to save.
int CWinApp::ExitInstance() {
    return 0;
}
