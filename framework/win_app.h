// The application object of a library: one per module, started by the DLL
// entry.
#ifndef ZEPHRAN_FRAMEWORK_WIN_APP_H
#define ZEPHRAN_FRAMEWORK_WIN_APP_H

#include "cmd_target.h"
#include "module_state.h"

#include <windows.h>

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    // A null name means: the module's file name without its extension.
    explicit CWinApp(const char* app_name = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    const char* m_pszAppName;
    HINSTANCE m_hInstance;

    DECLARE_MESSAGE_MAP()
};

#endif
