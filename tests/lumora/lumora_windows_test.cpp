// Lumora.dll under Wine: the MFP list, raising the status monitor's window,
// starting the monitor, and what a loader sees in the library.
//
// The status monitor is played by lumora_fake_status_monitor.exe. This
// program runs in a Wine prefix of its own, so the only windows found are
// the fake monitor's and the registry values are the tests' alone.
#include "lumora_fixture.h"
#include "mfp_entry.h"
#include "mfp_list.h"
#include "common/read_registry_string.h"
#include "status_texts.h"
#include "support/utf8_text.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lumora_test;

// --- The MFP list -----------------------------------------------------------

TEST_F(Lumora, LookupReadsTheDevicesSectionOfTheNamedFolder) {
    char name[kMfpNameCapacity + 4];
    EXPECT_EQ(LookupMfpName(kListedDevice, name), 1);
    EXPECT_STREQ(name, kListedName);
    // Entries of other sections do not count.
    EXPECT_EQ(LookupMfpName("192.0.2.99", name), 0);
    // The failed lookup must also clear the "Office" that the first one left in the buffer.
    EXPECT_STREQ(name, "");
    EXPECT_EQ(LookupMfpName("192.0.2.98", name), 0);
}

// Changes the registry value that names the list's folder, case by case. The cases that must fail
// lie next to ones that succeed, so a wrong length limit shows on either side.
TEST_F(Lumora, LookupWithoutAUsableListFindsNothing) {
    // folder_ followed by "\." segments (and one backslash) up to `size` bytes.
    auto PaddedFolder = [this](std::size_t size) {
        // Adds two bytes at a time and then one if the length is still short: from a 50-byte
        // folder to 255 bytes, 102 segments reach 254 and a single backslash makes 255. The path
        // still names the same folder.
        std::string padded = folder_;
        while (padded.size() + 2 <= size)
            padded += "\\.";
        if (padded.size() < size)
            padded += "\\";
        return padded;
    };
    char name[kMfpNameCapacity];
    const std::string trailing = folder_ + "\\";
    const struct {
        const char* label;
        bool set;
        std::string value;
        // False stores the value without its closing zero byte.
        bool terminated;
        int expected;
    } cases[] = {
        {"folder ending in a backslash", true, trailing, true, 1},
        {"no value", false, "", true, 0},
        {"folder without the list", true, folder_ + "\\missing", true, 0},
        // The folder itself, padded with "\." to the length in question: read
        // whole it would name the list.
        {"value filling its buffer without an end", true, PaddedFolder(kRegistryStringCapacity),
         false, 0},
        {"value longer than its buffer", true, PaddedFolder(300), true, 0},
        {"padded value that fits", true, PaddedFolder(kRegistryStringCapacity - 1), true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Takes away what SetUp or the case before has set; "no value" depends on it.
        DeleteRegistryValue(kListKey, "IniFilePath");
        if (c.set)
            SetRegistryString(kListKey, "IniFilePath", c.value, REG_SZ, c.terminated);
        // Fills the buffer with bytes that are not zero, so an empty name afterwards can only have
        // been written by the lookup.
        std::memset(name, 0x5A, sizeof name);
        EXPECT_EQ(LookupMfpName(kListedDevice, name), c.expected);
        EXPECT_STREQ(name, c.expected == 1 ? kListedName : "");
    }
}

TEST_F(Lumora, LookupInASectionLargerThanItsBuffer) {
    std::vector<std::string> entries = {"Front=a,b,192.0.2.7"};
    // The section reader ends every entry with a zero byte, hence one more than the text.
    std::size_t size = entries[0].size() + 1;
    // Goes 2000 bytes past the buffer, so that "Back" lies well outside whatever part is kept.
    for (int i = 0; size < kMfpSectionCapacity + 2000; ++i) {
        entries.push_back("Filler" + std::to_string(i) + "=a,b,10.0.0." + std::to_string(i));
        size += entries.back().size() + 1;
    }
    entries.push_back("Back=a,b,192.0.2.8");
    WriteList(entries);
    char name[kMfpNameCapacity];
    EXPECT_EQ(LookupMfpName("192.0.2.7", name), 1);
    EXPECT_STREQ(name, "Front");
    // An entry in the kept part is still found although the section as a whole did not fit.
    EXPECT_EQ(LookupMfpName("10.0.0.5", name), 1);
    EXPECT_STREQ(name, "Filler5");
    // The entry is in the file but beyond the cut, so the device counts as unlisted.
    EXPECT_EQ(LookupMfpName("192.0.2.8", name), 0);
}

TEST_F(Lumora, LookupPassesOverTheEntryThatTheSectionCutEnds) {
    // "Trunc=a,b,10.1.1.123" placed so that the section reader keeps
    // "Trunc=a,b,10.1.1.1" of it: read whole that would name device 10.1.1.1.
    const std::string trunc = "Trunc=a,b,10.1.1.123";
    // 18 of the 20 characters; the cut takes the "23" off the end of the address.
    const std::size_t kept = std::strlen("Trunc=a,b,10.1.1.1");
    // The offset at which the entry must begin for the kept text to end right after those 18
    // characters.
    const std::size_t start = kMfpCutSectionCount - kept;
    std::vector<std::string> entries;
    std::size_t size = 0;
    // Stops short of the target, leaving a gap of at most 64 bytes, still wide enough for the head
    // of the padded entry below and its zero byte.
    for (int i = 0; size + 64 < start; ++i) {
        entries.push_back("Filler" + std::to_string(i) + "=a,b,10.0.0." + std::to_string(i));
        size += entries.back().size() + 1;
    }
    const std::string pad_head = "Before=a,b,10.1.1.2,";
    // Closes the gap exactly. The head has 20 characters and the zero byte takes one, so a gap of
    // 50 gets 29 times 'p': 20 + 29 + 1 = 50. The padding follows the address, which therefore
    // stays readable.
    entries.push_back(pad_head + std::string(start - size - pad_head.size() - 1, 'p'));
    entries.push_back(trunc);
    entries.push_back("After=a,b,10.1.1.3");
    WriteList(entries);

    // The platform cut the section where this test means it to.
    std::vector<char> section(kMfpSectionCapacity, '\0');
    const std::string list = folder_ + "\\MfpList.ini";
    ASSERT_EQ(GetPrivateProfileSectionA("Devices", section.data(),
                                        static_cast<DWORD>(section.size()), list.c_str()),
              kMfpCutSectionCount);
    // Entries are separated by zero bytes, so the text at `start` reads as one entry, and must be
    // the cut one.
    ASSERT_STREQ(section.data() + start, "Trunc=a,b,10.1.1.1");

    char name[kMfpNameCapacity];
    // This address is exactly what the cut left; a match would give the name of a different
    // device.
    EXPECT_EQ(LookupMfpName("10.1.1.1", name), 0);
    EXPECT_STREQ(name, "");
    // The real device is not found either, as its address is no longer whole.
    EXPECT_EQ(LookupMfpName("10.1.1.123", name), 0);
    // The entry before the cut one is whole and found.
    EXPECT_EQ(LookupMfpName("10.1.1.2", name), 1);
    EXPECT_STREQ(name, "Before");
}

TEST_F(Lumora, LookupPassesOverEntriesBeyondTheLimits) {
    // Four entries for one device, of which the third must win. "Cut" is exactly 1024 characters
    // long (4 + 1008 + 12) with the address at its very end, and the second has a name of 256
    // characters. "Kept" is longer than 1024 too, but its address comes early. "Late" shows that
    // the first usable entry is taken.
    const std::string tail = ",b,192.0.2.7";
    WriteList({"Cut=" + std::string(1024 - 4 - tail.size(), 'a') + tail,
               std::string(256, 'N') + "=a,b,192.0.2.7",
               "Kept=a,b,192.0.2.7," + std::string(1500, 'r'), "Late=a,b,192.0.2.7"});
    char name[kMfpNameCapacity];
    EXPECT_EQ(LookupMfpName("192.0.2.7", name), 1);
    EXPECT_STREQ(name, "Kept");
}

// --- Raising the monitor's window -------------------------------------------

// True when `upper` comes before `lower` in the z-order of top-level windows.
bool IsAbove(HWND upper, HWND lower) {
    // GW_HWNDNEXT steps down the z-order, so the walk meets `lower` only if it lies beneath
    // `upper`.
    for (HWND h = GetWindow(upper, GW_HWNDNEXT); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
        if (h == lower)
            return true;
    }
    return false;
}

TEST_F(Lumora, ListedDeviceRaisesTheWindowTitledWithItsName) {
    // A program is configured, so starting one by mistake would show.
    SetRegistryString(kMonitorKey, "MfpStatsPath", FakeMonitorPath());
    ShowMonitor({{kEnglish + L"Office"}});
    const HWND monitor = FindWindowW(nullptr, (kEnglish + L"Office").c_str());
    ASSERT_NE(monitor, nullptr);
    // A window of the test's own lies on top until the call.
    const HWND cover = CreateWindowExA(0, "STATIC", "cover", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40,
                                       nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(cover, nullptr);
    // Moves the cover to the top without changing its place or size. The check after it makes sure
    // that the later change of order comes from the call.
    SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_TRUE(IsAbove(cover, monitor));

    EXPECT_EQ(call_(kListedDevice), 0);
    EXPECT_GE(Restores(), 1);
    EXPECT_TRUE(IsAbove(monitor, cover)) << "the monitor's window was not brought to the top";
    // The result 0 and the raised window do not rule out a start as well; the missing record does.
    EXPECT_FALSE(WaitForFile(record_, std::chrono::seconds(1))) << "a monitor was started";
    DestroyWindow(cover);
}

TEST_F(Lumora, ListedDeviceIsNotSearchedUnderItsDeviceText) {
    // The device is listed as "Office", so a window titled with its address must not match. With
    // no program configured the call ends in -6.
    ShowMonitor({{kEnglish + L"192.0.2.7"}});
    EXPECT_EQ(call_(kListedDevice), -6);
    EXPECT_EQ(Restores(), 0);
}

TEST_F(Lumora, UnlistedDeviceIsSearchedUnderItsDeviceText) {
    ShowMonitor({{kEnglish + L"192.0.2.50"}});
    // This address is not in the list, so the text itself takes the place of the name in the
    // title.
    EXPECT_EQ(call_("192.0.2.50"), 0);
    EXPECT_GE(Restores(), 1);
}

TEST_F(Lumora, OnlyTheFrenchTitleIsRaised) {
    // Byte E9 of the French prefix reads as é only on such code pages.
    wchar_t e_acute = 0;
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xE9", 1, &e_acute, 1), 1);
    ASSERT_EQ(e_acute, L'\u00e9') << "ANSI code page " << GetACP();
    ShowMonitor({{kFrench + L"Office"}});
    EXPECT_EQ(call_(kListedDevice), 0);
    EXPECT_GE(Restores(), 1);
}

TEST_F(Lumora, JapaneseTitleIsNotFoundOutsideCodePage932) {
    // The title is the same as in the test for code page 932, where it is found; this check makes
    // sure that the code page is what differs.
    ASSERT_NE(GetACP(), 932u);
    ShowMonitor({{kJapanese + L"Office"}});
    EXPECT_EQ(call_(kListedDevice), -6);
    EXPECT_EQ(Restores(), 0);
}

TEST_F(Lumora, EnglishTitleIsTriedFirst) {
    // Two windows for the device: the English one is raised (restored from
    // minimized), the French one is left alone.
    ShowMonitor({{kEnglish + L"Office"}, false, true});
    // Both monitors count into the same file, so Restores() could not tell them apart; the state
    // of the English window is checked instead.
    ShowMonitor({{kFrench + L"Office"}});
    EXPECT_EQ(call_(kListedDevice), 0);
    EXPECT_FALSE(IsIconic(FindWindowW(nullptr, (kEnglish + L"Office").c_str())));
}

TEST_F(Lumora, MinimizedWindowIsRestored) {
    ShowMonitor({{kEnglish + L"Office"}, false, true});
    HWND window = FindWindowW(nullptr, (kEnglish + L"Office").c_str());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(IsIconic(window));
    EXPECT_EQ(call_(kListedDevice), 0);
    EXPECT_FALSE(IsIconic(window));
    // Restored at the first post, so the loop ends there.
    EXPECT_EQ(Restores(), 1);
}

TEST_F(Lumora, WindowThatStaysMinimizedGetsTenPostsThenThePositionCall) {
    // The last flag keeps the window minimized whatever it is sent, so the launcher's loop has to
    // run to its end.
    ShowMonitor({{kEnglish + L"Office"}, false, true, true});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call_(kListedDevice), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Ten passes of 500 + 50 ms: 5.5 s, less a little for clock grain.
    EXPECT_GE(elapsed, std::chrono::milliseconds(5400));
    EXPECT_LT(elapsed, std::chrono::seconds(30));
    Sleep(300); // the last post's handling
    // Exactly ten: the call gives up after its tenth post and still answers 0.
    EXPECT_EQ(Restores(), 10);
}

// --- Starting the monitor ---------------------------------------------------

TEST_F(Lumora, RunningMonitorIsNotStartedAgain) {
    SetRegistryString(kMonitorKey, "MfpStatsPath", FakeMonitorPath());
    // No titles, just the marker, so the launcher finds no window to raise but can tell that a
    // monitor runs.
    ShowMonitor({{}, true});
    // The same result as for a start, so only the missing record shows that nothing was started.
    EXPECT_EQ(call_(kListedDevice), -7);
    EXPECT_FALSE(WaitForFile(record_, std::chrono::seconds(3))) << "a monitor was started";
}

TEST_F(Lumora, WithoutTheMonitorPathNothingStarts) {
    // SetUp removed the path and no window is shown, so there is nothing to raise and nothing to
    // start.
    EXPECT_EQ(call_(kListedDevice), -6);
}

TEST_F(Lumora, MonitorPathNamingAMissingFileFailsToStart) {
    // Here a path is set but starting it fails, which gives -3 and not the -6 of a missing value.
    SetRegistryString(kMonitorKey, "MfpStatsPath", folder_ + "\\missing.exe");
    EXPECT_EQ(call_(kListedDevice), -3);
}

TEST_F(Lumora, MonitorStartsWithTheDeviceTextNotTheName) {
    SetRegistryString(kMonitorKey, "MfpStatsPath", FakeMonitorPath());
    EXPECT_EQ(call_(kListedDevice), -7);
    ASSERT_TRUE(WaitForFile(record_, kStartWait));
    const Record r = ParseRecord(ReadFile(record_));
    // The program's path and the device text, nothing more.
    ASSERT_EQ(r.arguments.size(), 2u) << r.command_line;
    EXPECT_EQ(r.arguments[1], kListedDevice);
    // The device is listed as "Office", yet its address is passed on. With a blank before it and
    // no quote after it, the ending also shows that a text without blanks goes unquoted.
    const std::string ending = std::string(" ") + kListedDevice;
    ASSERT_GE(r.command_line.size(), ending.size());
    EXPECT_EQ(r.command_line.substr(r.command_line.size() - ending.size()), ending);
}

TEST_F(Lumora, MonitorPathWithBlanksStartsThatProgram) {
    const std::string folder = folder_ + "\\Status Monitor";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string path = folder + "\\fake monitor.exe";
    PlaceMonitorAt(path);
    // What an unquoted path would start first.
    PlaceMonitorAt(folder_ + "\\Status.exe");
    SetRegistryString(kMonitorKey, "MfpStatsPath", path);
    EXPECT_EQ(call_(kListedDevice), -7);
    ASSERT_TRUE(WaitForFile(record_, kStartWait));
    const Record r = ParseRecord(ReadFile(record_));
    ASSERT_EQ(r.arguments.size(), 2u) << r.command_line;
    // This comes from the command line, so it is whole only if the path with its two blanks was
    // quoted.
    EXPECT_EQ(r.arguments[0], path);
    EXPECT_EQ(r.arguments[1], kListedDevice);
}

TEST_F(Lumora, DeviceTextWithBlanksOrQuotesArrivesAsOneArgument) {
    SetRegistryString(kMonitorKey, "MfpStatsPath", FakeMonitorPath());
    const std::string devices[] = {"Office 2", "a\"b c", "x\\ y\\", "tab\there", "\"q\" -x y"};
    for (const std::string& device : devices) {
        SCOPED_TRACE(device);
        const Record r = StartMonitorFor(device);
        ASSERT_EQ(r.arguments.size(), 2u) << r.command_line;
        EXPECT_EQ(r.arguments[1], device);
        ASSERT_EQ(r.ansi_arguments.size(), 2u) << r.command_line;
        EXPECT_EQ(r.ansi_arguments[1], device);
    }
}

TEST_F(Lumora, LongArgumentIsCutToFifteenCharacters) {
    const char argument[] = "192.0.2.7-ABCDEFGHIJ"; // 20 characters
    // Looked up, and put into the titles, by its first 15 characters.
    {
        ShowMonitor({{kEnglish + L"Long"}});
        EXPECT_EQ(call_(argument), 0);
        // Ends the shown monitor, as the second half is about starting one.
        monitors_.clear();
    }
    // Passed on by them too.
    WriteList({});
    SetRegistryString(kMonitorKey, "MfpStatsPath", FakeMonitorPath());
    EXPECT_EQ(call_(argument), -7);
    ASSERT_TRUE(WaitForFile(record_, kStartWait));
    const Record r = ParseRecord(ReadFile(record_));
    ASSERT_EQ(r.arguments.size(), 2u) << r.command_line;
    EXPECT_EQ(r.arguments[1], "192.0.2.7-ABCDE");
}

TEST_F(Lumora, LongestProgramPathsStartTheMonitor) {
    // 243 characters: the longest path that leaves a 15-character device
    // text within 259 characters; 255: the longest the registry value holds.
    const std::string plain = "192.0.2.100-ABC";
    // Also 15 characters, but it grows when quoted: a backslash for each of the four quotes, two
    // more for the pair at the end, and the outer quotes make 23. Together with the longest path
    // this gives the longest command line tried here.
    const std::string quoted = "a \"b\" c\\\\ \"d\"\\\\";
    ASSERT_EQ(plain.size(), 15u);
    ASSERT_EQ(quoted.size(), 15u);
    WriteList({});
    const std::string stem = folder_ + "\\";
    for (const std::size_t length : {std::size_t{243}, kRegistryStringCapacity - 1}) {
        SCOPED_TRACE(length);
        // Makes sure that at least one 'm' fits; otherwise the subtraction below would wrap
        // around.
        ASSERT_LT(stem.size() + 4, length);
        // Fills the file name up to the wanted length: with a stem of 60 characters, 243 - 60 - 4
        // leaves 179 times 'm'.
        const std::string path = stem + std::string(length - stem.size() - 4, 'm') + ".exe";
        ASSERT_EQ(path.size(), length);
        PlaceMonitorAt(path);
        SetRegistryString(kMonitorKey, "MfpStatsPath", path);
        for (const std::string& device : {plain, quoted}) {
            SCOPED_TRACE(device);
            const Record r = StartMonitorFor(device);
            ASSERT_EQ(r.arguments.size(), 2u) << r.command_line;
            EXPECT_EQ(r.arguments[0], path);
            EXPECT_EQ(r.arguments[1], device);
        }
    }
}

TEST_F(Lumora, DisplayNameTooLongForATitleIsNotSearchedCut) {
    // English titles hold names of up to 242 bytes.
    const std::string fits(242, 'F');
    const std::string too_long(243, 'T');
    WriteList({fits + "=a,b,192.0.2.11", too_long + "=a,b,192.0.2.12"});
    // The second window bears the long name without its last character. A launcher that cut the
    // name to fit would raise it by mistake.
    ShowMonitor({{kEnglish + Widen(fits), kEnglish + Widen(too_long.substr(0, 242))}});
    EXPECT_EQ(call_("192.0.2.11"), 0);
    // Remembered because the count runs on through both calls; the second must leave it as it is.
    const int raised = Restores();
    EXPECT_GE(raised, 1);
    EXPECT_EQ(call_("192.0.2.12"), -6);
    EXPECT_EQ(Restores(), raised);
}

TEST_F(Lumora, NullArgumentDoesNothing) {
    // A program is configured, so that a start in spite of the null argument would leave a record.
    SetRegistryString(kMonitorKey, "MfpStatsPath", FakeMonitorPath());
    EXPECT_EQ(call_(nullptr), -2);
    EXPECT_FALSE(WaitForFile(record_, std::chrono::seconds(3))) << "a monitor was started";
}

// --- The command line, as Windows splits it ---------------------------------

bool IsAnsiLeadByte(unsigned char byte) {
    // Gives the system's test the plain bool signature that ComposeCommandLine is called with. On
    // a code page of single bytes it is false for every byte.
    return IsDBCSLeadByte(byte) != FALSE;
}

TEST(LumoraCommandLine, SplitsBackIntoPathAndDeviceText) {
    const std::string paths[] = {"C:\\Program Files\\Brivane\\MfpStats.exe", "C:\\m\\s.exe"};
    // Each is tried with a path with blanks and one without. The empty text must still arrive as
    // an argument of its own, and backslashes matter only in front of a quote: there 2n of them
    // stand for n, and one more makes the quote literal.
    const std::string devices[] = {"192.0.2.7", "Office 2", "a\"b",    "a\\\"b", "a\\\\\"b c",
                                   "a b\\",     "a b\\\\",  "\\\\x y", "",       "\"\"",
                                   "\t",        "x\\",      "\\\"\\"};
    for (const std::string& path : paths) {
        for (const std::string& device : devices) {
            SCOPED_TRACE(path + " | " + device);
            char line[kCommandLineCapacity];
            ASSERT_TRUE(ComposeCommandLine(path.c_str(), device.c_str(), IsAnsiLeadByte, line));
            int argc = 0;
            // The returned block holds both the pointers and the texts, so it outlives the widened
            // line and one LocalFree releases it.
            wchar_t** argv = CommandLineToArgvW(Widen(line).c_str(), &argc);
            ASSERT_NE(argv, nullptr);
            ASSERT_EQ(argc, 2) << line;
            EXPECT_EQ(Narrow(argv[0]), path);
            EXPECT_EQ(Narrow(argv[1]), device);
            LocalFree(argv);
        }
    }
}

// --- What a loader sees -----------------------------------------------------

class LumoraModule : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA("Lumora.dll");
        ASSERT_NE(module_, nullptr) << GetLastError();
    }
    void TearDown() override {
        // Null when the library could not be loaded, as TearDown runs after a failed SetUp too.
        if (module_ != nullptr) {
            EXPECT_TRUE(FreeLibrary(module_));
        }
    }
    HMODULE module_ = nullptr;
};

TEST_F(LumoraModule, ExportsResolveByNameAndOrdinal) {
    const struct {
        const char* name;
        WORD ordinal;
    } exports[] = {{"?nVelloc@@3JA", 1}, {"CallStatusmonitor", 2}, {"fnVelloc", 3}};
    for (const auto& e : exports) {
        SCOPED_TRACE(e.name);
        FARPROC by_name = GetProcAddress(module_, e.name);
        ASSERT_NE(by_name, nullptr);
        // The ordinal travels in the pointer argument itself. Both ways must lead to the same
        // address, which ties each name to its number.
        EXPECT_EQ(by_name, GetProcAddress(module_, MAKEINTRESOURCEA(e.ordinal)));
    }
    // The variable goes out under its decorated name only.
    EXPECT_EQ(GetProcAddress(module_, "nVelloc"), nullptr);
    EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(4)), nullptr);
}

TEST_F(LumoraModule, FnVellocGives42AndNVellocHoldsZero) {
    auto fn =
        reinterpret_cast<FnVellocFn>(reinterpret_cast<void*>(GetProcAddress(module_, "fnVelloc")));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    // For a variable GetProcAddress gives the address of the data, so it is read through a pointer
    // and not called.
    const auto* value = reinterpret_cast<const long*>(GetProcAddress(module_, "?nVelloc@@3JA"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 0);
    // It lies in the module's image: data, not a function stub.
    const auto base = reinterpret_cast<std::uintptr_t>(module_);
    // A loaded module's handle is the address of its image, whose DOS header holds the offset of
    // the PE headers.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(module_)->e_lfanew);
    const auto address = reinterpret_cast<std::uintptr_t>(value);
    EXPECT_GT(address, base);
    // SizeOfImage is the extent in memory, so the two checks together place the variable between
    // the image's start and end.
    EXPECT_LT(address, base + nt->OptionalHeader.SizeOfImage);
}

TEST_F(LumoraModule, LoadsAndUnloadsAroundThreads) {
    // The entry point answers every reason with TRUE: threads come and go,
    // and the library loads again after an unload.
    std::thread([] { Sleep(10); }).join();
    ASSERT_TRUE(FreeLibrary(module_));
    // The new handle must go into module_, since TearDown frees what is stored there and the old
    // one has been given back.
    module_ = LoadLibraryA("Lumora.dll");
    ASSERT_NE(module_, nullptr);
}

TEST_F(LumoraModule, VersionResourceReads2100AndManifestIsPresent) {
    char path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(module_, path, MAX_PATH), 0u);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The pointers that VerQueryValueA gives lead into `info`, so that buffer has to outlive them.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 2));
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 2));
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    for (const char* key : {"FileVersion", "ProductVersion"}) {
        SCOPED_TRACE(key);
        const std::string query = std::string("\\StringFileInfo\\040904b0\\") + key;
        char* value = nullptr;
        ASSERT_TRUE(
            VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
        EXPECT_STREQ(value, "2.1.0.0");
    }

    HRSRC manifest = FindResourceA(module_, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(24));
    ASSERT_NE(manifest, nullptr);
    const auto* text = static_cast<const char*>(LockResource(LoadResource(module_, manifest)));
    // A resource has no closing zero byte, so the length must come from SizeofResource.
    const std::string xml(text, SizeofResource(module_, manifest));
    EXPECT_NE(xml.find("<assembly"), std::string::npos);
    // Without a dependency element the manifest asks for no side-by-side assembly.
    EXPECT_EQ(xml.find("<dependency"), std::string::npos);
}

std::string Lower(std::string s) {
    // tolower is undefined for negative values, hence the unsigned char.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Reads the import table of the loaded image, where addresses are offsets from the module's base.
// Libraries loaded later by name do not appear in it.
TEST_F(LumoraModule, ImportsOnlyWindowsSystemDlls) {
    const auto* base = reinterpret_cast<const BYTE*>(module_);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    // Checked before the data directories are read, because they lie at another offset in a 32-bit
    // header.
    ASSERT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    // In lower case, as Lower brings the imported names to that form; the table may spell them in
    // any case.
    const std::string allowed[] = {"kernel32.dll", "user32.dll", "advapi32.dll", "msvcrt.dll"};
    std::vector<std::string> imported;
    for (const auto* d =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         d->Name != 0; ++d) {
        const std::string name = Lower(reinterpret_cast<const char*>(base + d->Name));
        imported.push_back(name);
        EXPECT_TRUE(std::find(std::begin(allowed), std::end(allowed), name) != std::end(allowed) ||
                    name.rfind("api-ms-win-", 0) == 0)
            << name << " is not a Windows system DLL";
    }
    // The loop passes when it meets no import at all, so one expected name shows that the table
    // was really read.
    EXPECT_NE(std::find(imported.begin(), imported.end(), "user32.dll"), imported.end());
}

} // namespace
