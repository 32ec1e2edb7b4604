#include "output.h"

#include "exit_status.h"
#include "platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zephran_tool {

void WriteOutput(const std::string& text) {
    int error = 0;
    if (!WriteStandardOutput(text.data(), text.size(), error))
        EndOnOutputFailure(error);
}

void EndOnOutputFailure(int error) {
    std::fprintf(stderr, "zephran: cannot write the output%s%s\n", error ? ": " : "",
                 error ? std::strerror(error) : "");
    std::fflush(stderr);
    // Workers may be inside a request; none may start another.
    std::_Exit(kExitOutput);
}

} // namespace zephran_tool
