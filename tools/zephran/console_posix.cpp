/*
 * Tells on POSIX whether stderr is a terminal and which community setting applies: the environment
 * variable if set, otherwise the default.
 */
#include "console.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace zephran_tool {

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

CommunityInUse DescribeCommunitySetting() {
    const char* value = std::getenv("ZEPHRAN_SNMP_COMMUNITY");
    if (value == nullptr)
        return {"the built-in default", true};
    // A variable that is set but empty still counts as the source, with length 0 and so not
    // usable.
    return {"the environment variable ZEPHRAN_SNMP_COMMUNITY", std::strlen(value) == 6};
}

} // namespace zephran_tool
