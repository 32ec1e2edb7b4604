// The library's application object: its one job is to start Windows Sockets
// when the library loads, and to refuse the load when that fails.
#include "framework.h"
#include "resource.h"

namespace zephran {

class CZEPHRANApp : public CWinApp {
public:
    CZEPHRANApp() : CWinApp(nullptr) {}
    ~CZEPHRANApp() override = default;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CZEPHRANApp, CWinApp)
END_MESSAGE_MAP()

BOOL CZEPHRANApp::InitInstance() {
    if (!AfxSocketInit()) {
        AfxMessageBox(IDS_SOCKETS_INIT_FAILED, MB_OK);
        return FALSE;
    }
    return TRUE;
}

namespace {

CZEPHRANApp the_app;

} // namespace

} // namespace zephran
