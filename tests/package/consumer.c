/*
 * A library user's program, built outside this source tree against an
 * installed ZEPHRAN (on Windows also Lumora) and run by consumer_driver
 * against FakeAgent. It prints what it got, one `name=value` per line.
 */
#include "zephran/zephran.h"

#ifdef _WIN32
#include <windows.h>

#include "lumora/lumora.h"
/* The data export, under its decorated name, through the import library. */
extern __declspec(dllimport) long nVelloc __asm__(LUMORA_NVELLOC_EXPORT_NAME);
#endif

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: consumer ADDRESS\n");
        return 2;
    }
    const char* address = argv[1];

    char text[256];
    short length = -1;
    const int described = GetSysDescr(address, sizeof text, text, &length);
    printf("sysdescr=%d %.*s\n", described, described ? (int)length : 0, text);
    printf("memsize=%d\n", GetMemSize(address));
    int detail = -1;
    const int reason = GetLastQueryError(&detail);
    printf("memsize_reason=%d %d\n", reason, detail);
    /* The agent has no disk object: a plain 0, and the reason behind it. */
    printf("hdd=%d\n", GetHddUnit(address));
    detail = -1;
    printf("hdd_reason=%d", GetLastQueryError(&detail));
    printf(" %d\n", detail);

#ifdef _WIN32
    printf("fnVelloc=%d\n", fnVelloc());
    printf("nVelloc=%ld\n", nVelloc);
    HMODULE lumora = GetModuleHandleA("Lumora.dll");
    FARPROC exported = lumora ? GetProcAddress(lumora, LUMORA_NVELLOC_EXPORT_NAME) : NULL;
    printf("nVelloc_is_the_export=%d\n", exported != NULL && (void*)exported == (void*)&nVelloc);
    printf("CallStatusmonitor_null=%d\n", CallStatusmonitor(NULL));
#endif
    fflush(stdout);
    return 0;
}
