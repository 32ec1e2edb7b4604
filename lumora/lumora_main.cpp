// Lumora's entry point and exports.
#include "lumora.h"

#include "status_monitor.h"

#include <windows.h>

extern "C" {

// Exported as "?nVelloc@@3JA" (see lumora.def); never read or written here.
long nVelloc = 0;

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}

int LUMORA_CALL CallStatusmonitor(const char* device) {
    if (device == nullptr)
        return LUMORA_NULL_ARGUMENT;
    return RunStatusMonitor(device);
}

int LUMORA_CALL fnVelloc(void) {
    return 42;
}

} // extern "C"
