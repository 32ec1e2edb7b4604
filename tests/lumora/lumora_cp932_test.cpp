// Lumora.dll under Wine on a Japanese ANSI code page (932, Shift_JIS): device
// texts of double-byte characters, some of whose second byte is 0x5C, reach
// the started monitor whole, and the Japanese title is found.
#include "lumora_fixture.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace lumora_test;

// 表 (95 5C) and ソ (83 5C) end in the byte of a backslash; in UTF-8 they are
// E8 A1 A8 and E3 82 BD.
constexpr char kHyo[] = "\x95\x5C";
constexpr char kHyoUtf8[] = "\xE8\xA1\xA8";
constexpr char kSo[] = "\x83\x5C";
constexpr char kSoUtf8[] = "\xE3\x82\xBD";

class LumoraCp932 : public Lumora {
protected:
    void SetUp() override {
        ASSERT_EQ(GetACP(), 932u) << "this program must run with a Japanese locale";
        Lumora::SetUp();
    }
};

TEST_F(LumoraCp932, JapaneseTitleIsFound) {
    ShowMonitor({{kJapanese + L"Office"}});
    EXPECT_EQ(call_(kListedDevice), 0);
    EXPECT_GE(Restores(), 1);
}

TEST_F(LumoraCp932, DoubleByteDeviceTextsArriveWhole) {
    SetRegistryString(kMonitorKey, "MfpStatsPath", FakeMonitorPath());
    const std::string hyo = kHyo, so = kSo, hyo8 = kHyoUtf8, so8 = kSoUtf8;
    const struct {
        std::string device;   // code page 932
        std::string expected; // UTF-8
    } cases[] = {
        {"a " + hyo, "a " + hyo8},                     // 0x5C before the closing quote
        {hyo + "\" b", hyo8 + "\" b"},                 // 0x5C before a real quote
        {so + " x\\", so8 + " x\\"},                   // a real backslash at the end
        {"\\" + hyo + " \\\"", "\\" + hyo8 + " \\\""}, // backslashes around one
        {hyo + hyo + so, hyo8 + hyo8 + so8},           // no blank: goes on unquoted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const Record r = StartMonitorFor(c.device);
        ASSERT_EQ(r.arguments.size(), 2u) << r.command_line;
        EXPECT_EQ(r.arguments[1], c.expected);
        ASSERT_EQ(r.ansi_arguments.size(), 2u) << r.command_line;
        EXPECT_EQ(r.ansi_arguments[1], c.device);
    }
}

TEST_F(LumoraCp932, DeviceTextCutInsideACharacterStaysOneArgument) {
    // 16 bytes: the first 15 end in the lead byte of the eighth character.
    std::string device = "a ";
    for (int i = 0; i < 7; ++i)
        device += kHyo;
    SetRegistryString(kMonitorKey, "MfpStatsPath", FakeMonitorPath());
    const Record r = StartMonitorFor(device);
    ASSERT_EQ(r.arguments.size(), 2u) << r.command_line;
    std::string whole = "a ";
    for (int i = 0; i < 6; ++i)
        whole += kHyoUtf8;
    EXPECT_EQ(r.arguments[1].substr(0, whole.size()), whole);
    ASSERT_EQ(r.ansi_arguments.size(), 2u) << r.command_line;
    EXPECT_EQ(r.ansi_arguments[1].substr(0, 14), device.substr(0, 14));
}

} // namespace
