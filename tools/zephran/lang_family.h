// Names of the Printer MIB's interpreter language families.
#ifndef ZEPHRAN_TOOL_LANG_FAMILY_H
#define ZEPHRAN_TOOL_LANG_FAMILY_H

#include <string>

namespace zephran_tool {

// The textual-convention name (langPCL, langPS, ...), or "" for a number the
// list does not hold.
std::string LangFamilyName(int family);

} // namespace zephran_tool

#endif
