// The MFP list's device match as Lumora.dll makes it under Wine: the third
// field equals the device text only with every letter in the same case, so
// a listed name stands for the device text exactly as listed.
#include "lumora_fixture.h"
#include "mfp_entry.h"
#include "mfp_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace lumora_test;

struct MatchCase {
    const char* what;
    std::vector<std::string> entries;
    const char* device;
    const char* name; // the entry that matches; "" when none does
};

// Each case shows a window titled with the name its entry would give, so
// the DLL raises it exactly when that entry matched; a device text that
// matches nothing is searched under itself, and no window has that title.
TEST_F(Lumora, TheThirdFieldMatchesTheDeviceTextOnlyInTheSameCase) {
    const MatchCase cases[] = {
        {"ABC listed, abc asked", {"UpperListed=a,b,ABC,d"}, "abc", ""},
        {"abc listed, ABC asked", {"LowerListed=a,b,abc,d"}, "ABC", ""},
        {"one letter of an address text", {"OneLetter=a,b,192.0.2.7-Ab,d"}, "192.0.2.7-AB", ""},
        {"a letter of the ANSI code page", {"Accented=a,b,CAF\xC9,d"}, "caf\xE9", ""},
        {"abc listed, abc asked", {"SameCase=a,b,abc,d"}, "abc", "SameCase"},
        {"ABC listed, ABC asked", {"SameUpper=a,b,ABC,d"}, "ABC", "SameUpper"},
        {"the second entry the first in its case",
         {"FirstOfTwo=a,b,DEV,d", "SecondOfTwo=a,b,dev,d"},
         "dev",
         "SecondOfTwo"},
    };
    int n = 0;
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A list file and a restore count of the case's own.
        const std::string folder = folder_ + "\\case-" + std::to_string(++n);
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
        WriteList(c.entries, folder);
        SetRegistryString(kListKey, "IniFilePath", folder);
        char name[kMfpNameCapacity];
        EXPECT_EQ(LookupMfpName(c.device, name), *c.name != '\0' ? 1 : 0);
        EXPECT_STREQ(name, c.name);

        // Lumora.dll itself: the window of every entry's name is there, each
        // counting its own restores.
        auto restores_of = [&folder](const std::string& entry) {
            return folder + "\\restores-" + entry.substr(0, entry.find('=')) + ".txt";
        };
        std::vector<std::unique_ptr<FakeMonitor>> monitors;
        for (const std::string& entry : c.entries) {
            const std::wstring title = kEnglish + Widen(entry.substr(0, entry.find('=')));
            monitors.push_back(
                std::make_unique<FakeMonitor>(FakeMonitor::Options{{title}}, restores_of(entry)));
            ASSERT_TRUE(monitors.back()->ready()) << "fake monitor did not show its windows";
        }
        EXPECT_EQ(call_(c.device), *c.name != '\0' ? 0 : -6);
        for (const std::string& entry : c.entries) {
            const std::string path = restores_of(entry);
            const int restored = FileExists(path) ? std::atoi(ReadFile(path).c_str()) : 0;
            if (entry.substr(0, entry.find('=')) == c.name)
                EXPECT_GE(restored, 1) << "the window of " << entry << " was not raised";
            else
                EXPECT_EQ(restored, 0) << "the window of " << entry << " was raised";
        }
    }
}

} // namespace
