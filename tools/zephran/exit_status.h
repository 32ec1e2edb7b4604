// The tool's exit statuses, one table for every command, and its text for
// the helps.
#ifndef ZEPHRAN_TOOL_EXIT_STATUS_H
#define ZEPHRAN_TOOL_EXIT_STATUS_H

namespace zephran_tool {

inline constexpr int kExitAnswered = 0;      // every device named answered, every block had one
inline constexpr int kExitNoAnswer = 1;      // a device named silent or refused, a block silent
inline constexpr int kExitUsage = 2;         // wrong usage
inline constexpr int kExitOutput = 4;        // the output could not be written
inline constexpr int kExitInterrupted = 130; // stopped by Ctrl-C

// The table as both helps show it.
inline constexpr char kExitStatusTable[] =
    "exit status:\n"
    "  0    every device named answered, and every block had one that did\n"
    "       (port: an address was found)\n"
    "  1    a device named was silent or refused, or a block had no answer\n"
    "       (port: none was found)\n"
    "  2    wrong usage\n"
    "  4    the output could not be written\n"
    "  130  stopped by Ctrl-C\n";

} // namespace zephran_tool

#endif
