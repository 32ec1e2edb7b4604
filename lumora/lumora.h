/*
 * Lumora: brings up the status monitor for a network MFP (Windows x64).
 *
 * CallStatusmonitor takes a device text (at most its first 15 bytes are
 * used). It looks the device up in the status monitor's MFP list for its
 * display name, raises the monitor's window for the device if one is open
 * (titled in English, Japanese or French), and otherwise starts the monitor
 * with the device text as its one argument, without waiting for it. Raising
 * a minimized window can take up to about 5.5 seconds. Nothing is kept
 * between calls; any thread may call.
 */
#ifndef LUMORA_H
#define LUMORA_H

#define LUMORA_CALL __stdcall
#if defined(LUMORA_BUILDING)
#define LUMORA_API
#else
#define LUMORA_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of CallStatusmonitor. */
/* The device's window was brought to the top. */
#define LUMORA_WINDOW_RAISED 0
/* The window was found but could not be raised. */
#define LUMORA_RAISE_FAILED (-1)
/* The device text was a null pointer; nothing was done. */
#define LUMORA_NULL_ARGUMENT (-2)
/* The monitor could not be started (also: its path cannot form a command line). */
#define LUMORA_START_FAILED (-3)
/* The monitor is not running and its path is not in the registry. */
#define LUMORA_NO_MONITOR_PATH (-6)
/* No window for the device, and the monitor runs: it was running already or
   has just been started. */
#define LUMORA_MONITOR_RUNNING (-7)

LUMORA_API int LUMORA_CALL CallStatusmonitor(const char* device);

/* Returns 42. */
LUMORA_API int LUMORA_CALL fnVelloc(void);

#ifdef __cplusplus
}
#endif

/*
 * nVelloc: a long that holds 0, exported under its decorated C++ name (the
 * form a Microsoft compiler gives a global `long nVelloc`). Other compilers
 * reach it through GetProcAddress with this name, or with ordinal 1.
 */
#define LUMORA_NVELLOC_EXPORT_NAME "?nVelloc@@3JA"
#if defined(__cplusplus) && defined(_MSC_VER) && !defined(LUMORA_BUILDING)
extern "C++" LUMORA_API long nVelloc;
#endif

#endif
