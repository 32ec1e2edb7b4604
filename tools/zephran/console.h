// What the tool needs from the platform: whether stderr is a terminal, and
// which community setting the library will use (described, never shown).
#ifndef ZEPHRAN_TOOL_CONSOLE_H
#define ZEPHRAN_TOOL_CONSOLE_H

#include <string>

namespace zephran_tool {

bool StderrIsTerminal();

struct CommunityInUse {
    std::string source; // e.g. "the built-in default"
    bool usable;        // false: not six octets, so the library sends nothing
};

CommunityInUse DescribeCommunitySetting();

} // namespace zephran_tool

#endif
