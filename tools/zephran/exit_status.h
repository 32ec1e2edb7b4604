// The tool's exit statuses, one table for every command, and its text for
// the helps.
#ifndef ZEPHRAN_TOOL_EXIT_STATUS_H
#define ZEPHRAN_TOOL_EXIT_STATUS_H

namespace zephran_tool {

inline constexpr int kExitAnswered = 0;      // every device named answered, every block had one
inline constexpr int kExitNoAnswer = 1;      // a device named silent or refused, a block silent,
                                             // a device of a block refused
inline constexpr int kExitUsage = 2;         // wrong usage
inline constexpr int kExitPartial = 3;       // as 0, but some field could not be read
inline constexpr int kExitOutput = 4;        // the output could not be written
inline constexpr int kExitInterrupted = 130; // stopped by Ctrl-C

// The table as every help shows it.
inline constexpr char kExitStatusTable[] =
    "exit status:\n"
    "  0    every device named answered, and every block had one that did\n"
    "       (port: an address was found)\n"
    "  1    a device named was silent or refused, a block had no answer, or a\n"
    "       device of a block refused (port: none was found)\n"
    "  2    wrong usage\n"
    "  3    as 0, but a field of some device could not be read (partial)\n"
    "  4    the output could not be written\n"
    "  130  stopped by Ctrl-C\n";

} // namespace zephran_tool

#endif
