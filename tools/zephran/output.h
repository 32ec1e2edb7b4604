// Standard output for reports: every text written whole or the run ended,
// never a report lost in silence.
#ifndef ZEPHRAN_TOOL_OUTPUT_H
#define ZEPHRAN_TOOL_OUTPUT_H

#include <string>

namespace zephran_tool {

// Writes `text` whole to standard output, through Ctrl-C and short writes.
// When it cannot be written (a full disk, a reader that has gone), the
// message goes to stderr and the process ends at once with kExitOutput, so
// that no request starts after it.
void WriteOutput(const std::string& text);

// Ends the run with kExitOutput and the message for `error` (an errno
// value, or 0 when none is known).
[[noreturn]] void EndOnOutputFailure(int error);

} // namespace zephran_tool

#endif
