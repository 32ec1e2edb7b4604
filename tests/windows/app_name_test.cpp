// The name a library that names no application is given, from its file path,
// on a Japanese ANSI code page (932), where a double-byte character can end
// in the byte of a backslash.
#include "module_state.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ComposeAppName, FileNameWithoutFolderAndExtensionOnCodePage932) {
    ASSERT_EQ(GetACP(), 932u) << "this program must run with a Japanese locale";
    // 表 is 95 5C, ソ 83 5C.
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"C:\\Drivers\\ZEPHRAN\x95\x5C.dll", "ZEPHRAN\x95\x5C"},
        {"C:\\\x95\x5C\\ZEPHRAN.dll", "ZEPHRAN"},
        {"C:\\Drivers\\\x83\x5C\x95\x5C", "\x83\x5C\x95\x5C"},
        {"C:\\\x95\x5C.x\\ZEPHRAN", "ZEPHRAN"},
        {"C:\\\x95\x5C.x\\ZEPHRAN.dll", "ZEPHRAN"},
        {"C:\\Drivers\\a.b.dll", "a.b"},
        {"ZEPHRAN.dll", "ZEPHRAN"},
        {"C:ZEPHRAN.dll", "ZEPHRAN"},
        {"C:\\Drivers\\x\x95", "x\x95"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        char name[kAppNameCapacity + 8];
        std::memset(name, 0x5A, sizeof name);
        ComposeAppName(c.path, *reinterpret_cast<char(*)[kAppNameCapacity]>(name));
        EXPECT_EQ(std::string(name), c.expected);
        // Only the string and its zero are written.
        for (std::size_t i = std::strlen(c.expected) + 1; i < sizeof name; ++i)
            EXPECT_EQ(name[i], 0x5A) << "octet " << i;
    }
}

TEST(ComposeAppName, LongNameIsCutToItsBuffer) {
    const std::string path = "C:\\" + std::string(kAppNameCapacity + 40, 'n') + ".dll";
    char name[kAppNameCapacity + 8];
    std::memset(name, 0x5A, sizeof name);
    ComposeAppName(path.c_str(), *reinterpret_cast<char(*)[kAppNameCapacity]>(name));
    EXPECT_EQ(std::strlen(name), kAppNameCapacity - 1);
    for (std::size_t i = kAppNameCapacity; i < sizeof name; ++i)
        EXPECT_EQ(name[i], 0x5A);
}

} // namespace
