// Raising the status monitor's window and starting the monitor (Windows).
#ifndef LUMORA_STATUS_MONITOR_H
#define LUMORA_STATUS_MONITOR_H

inline constexpr char kStatusMarkerTitle[] = "MFPSTATS";
inline constexpr char kMonitorKey[] = "SOFTWARE\\WOW6432node\\Brivane\\Orlenta\\Network MFPStatus";
inline constexpr char kMonitorPathValue[] = "MfpStatsPath";

// The restore command the monitor answers, and how long a raise waits for it.
inline constexpr unsigned kRestoreCommand = 0x8022;
inline constexpr int kRestorePosts = 10;
inline constexpr unsigned kRestoreWaitMs = 500;
inline constexpr unsigned kRestoreExtraWaitMs = 50;

// Gives 1 when the window titled `title` was brought to the top, 0 when no
// such window exists (nothing is posted) or the position call failed.
int ActivateStatusWindow(const char* title) noexcept;

// Starts the command line's program without waiting for it; 1 when the
// process was created.
int StartStatusMonitor(char* command_line) noexcept;

// The work of CallStatusmonitor, for a device that is not null.
int RunStatusMonitor(const char* device) noexcept;

#endif
