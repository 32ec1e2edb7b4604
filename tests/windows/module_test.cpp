// What a loader and a resource reader see in ZEPHRAN.dll.
#include "windows/loopback_agent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

// Each successful call adds a reference to the module, which the caller must give back with
// FreeLibrary.
HMODULE LoadZephran() {
    return LoadLibraryA("ZEPHRAN.dll");
}

// Loads the DLL anew for each test and releases it afterwards. GoogleTest runs TearDown even when
// the assertion in SetUp failed, hence its null check.
class ZephranModule : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadZephran();
        ASSERT_NE(module_, nullptr) << "LoadLibrary failed: " << GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    // Asks the loader for the path, so the version test reads the very file that was loaded and
    // not another copy of the same name.
    std::string Path() const {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(module_, path, MAX_PATH);
        return path;
    }
    HMODULE module_ = nullptr;
};

TEST_F(ZephranModule, EveryExportResolvesByNameAndByItsOrdinal) {
    const struct {
        const char* name;
        WORD ordinal;
    } exports[] = {
        {"GetDupUnit", 1},          {"GetFinisherUnit", 2},     {"GetHddUnit", 3},
        {"GetMaxOutputTray", 4},    {"GetMaxTray", 5},          {"GetMemSize", 6},
        {"GetOutputTrayInfo", 7},   {"GetPDLInfo", 8},          {"GetPDLMaxIndex", 9},
        {"GetPunchCap", 10},        {"GetSpoolerType", 11},     {"GetSysDescr", 12},
        {"GetTrayInfo", 13},        {"GetUserDescrStatus", 14}, {"GetUserInfoStatus", 15},
        {"GetUserInfoUpdate", 16},  {"Get_Dev_Opt", 17},        {"Get_PrinterIP", 18},
        {"GetLastQueryError", 19},  {"SweepSysDescr", 20},      {"DiscoverDevices", 21},
        {"GetResolvedAddress", 22},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.name);
        FARPROC by_name = GetProcAddress(module_, e.name);
        FARPROC by_ordinal = GetProcAddress(module_, MAKEINTRESOURCEA(e.ordinal));
        ASSERT_NE(by_name, nullptr);
        EXPECT_EQ(by_name, by_ordinal);
    }
    // Decorated stdcall names must not leak out next to the plain ones.
    EXPECT_EQ(GetProcAddress(module_, "GetSysDescr@16"), nullptr);
    EXPECT_EQ(GetProcAddress(module_, "_GetSysDescr@16"), nullptr);
}

TEST_F(ZephranModule, VersionResourceReads4053) {
    const std::string path = Path();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_length = 0;
    // The path "\\" selects the fixed block. The pointer returned points into info, so info must
    // stay alive and unchanged while fixed is used.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_length));
    ASSERT_GE(fixed_length, sizeof(VS_FIXEDFILEINFO));
    // MAKELONG takes the low word first, so MAKELONG(0, 4) is 0x00040000, read as 4.0. MAKELONG(3,
    // 5) is 0x00050003, read as 5.3, which together give 4.0.5.3.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 4));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(3, 5));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 4));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(3, 5));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    const struct {
        const char* key;
        const char* expected;
    } strings[] = {
        {"FileVersion", "4.0.5.3"}, {"ProductVersion", "4.0.5.3"},
        {"ProductName", "ZEPHRAN"}, {"OriginalFilename", "ZEPHRAN.dll"},
        {"CompanyName", "Brivane"},
    };
    for (const auto& s : strings) {
        SCOPED_TRACE(s.key);
        // The strings are looked up under one language and code page: 0409 is US English and 04b0
        // is Unicode (1200). A resource filed under another pair would not be found.
        const std::string query = std::string("\\StringFileInfo\\040904b0\\") + s.key;
        char* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(
            VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
        EXPECT_STREQ(value, s.expected);
    }
}

TEST_F(ZephranModule, String101IsTheJapaneseSocketFailureMessage) {
    const wchar_t expected[] = L"Windows \xff7f\xff79\xff6f\xff84\x306e\x521d\x671f\x5316\x306b"
                               L"\x5931\x6557\x3057\x307e\x3057\x305f\x3002";
    wchar_t text[128] = {};
    // LoadStringW returns the number of characters without the terminating zero, here 24, and 0
    // when there is no such string. The block searched for below is 101 / 16 + 1 = 7, which holds
    // strings 96 to 111.
    const int n = LoadStringW(module_, 101, text, 128);
    EXPECT_EQ(n, static_cast<int>(std::wcslen(expected)));
    EXPECT_EQ(std::wstring(text), std::wstring(expected));

    // Strings live in blocks of 16; block 101/16 + 1 holds 101.
    EXPECT_NE(FindResourceExW(module_, reinterpret_cast<LPCWSTR>(RT_STRING),
                              MAKEINTRESOURCEW(101 / 16 + 1),
                              MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)),
              nullptr);
    // Only string 101 is the module's own: no application title (57344).
    EXPECT_EQ(LoadStringW(module_, 57344, text, 128), 0);
}

std::string Lower(std::string s) {
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold for octets above 0x7F.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Compares without regard to case, since import tables spell names freely: "KERNEL32.dll" matches
// "kernel32.dll". A new system dependency of the DLL has to be added to this list.
bool IsSystemDll(const std::string& name) {
    static const char* const allowed[] = {"kernel32.dll", "user32.dll", "advapi32.dll",
                                          "ws2_32.dll",   "msvcrt.dll", "gdi32.dll",
                                          "ntdll.dll",    "version.dll"};
    const std::string lower = Lower(name);
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    if (lower.rfind("api-ms-win-", 0) == 0)
        return true;
    return std::any_of(std::begin(allowed), std::end(allowed),
                       [&](const char* a) { return lower == a; });
}

// Walks the import table of the loaded image in memory. An HMODULE is the image's base address, so
// the relative addresses in the headers can be added to it directly, without the section mapping
// that a file on disk would need.
TEST_F(ZephranModule, ImportsOnlyWindowsSystemDlls) {
    const auto* base = reinterpret_cast<const BYTE*>(module_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    // The 64-bit optional header has another layout than the 32-bit one, so the directory below
    // may be read through this type only once the magic matches.
    ASSERT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);

    std::vector<std::string> imported;
    // The table carries no count; a descriptor whose Name is 0 ends it. Name is itself an address
    // relative to base.
    for (const auto* d =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         d->Name != 0; ++d)
        imported.emplace_back(reinterpret_cast<const char*>(base + d->Name));

    ASSERT_FALSE(imported.empty());
    for (const std::string& name : imported) {
        EXPECT_TRUE(IsSystemDll(name)) << name << " is not a Windows system DLL";
        const std::string lower = Lower(name);
        EXPECT_EQ(lower.find("libstdc++"), std::string::npos);
        EXPECT_EQ(lower.find("libgcc"), std::string::npos);
        EXPECT_EQ(lower.find("winpthread"), std::string::npos);
    }
    // Winsock must be a load-time import: a delay-loaded DLL is listed in another directory and
    // would not be found here.
    EXPECT_NE(std::find_if(imported.begin(), imported.end(),
                           [](const std::string& n) { return Lower(n) == "ws2_32.dll"; }),
              imported.end());
}

using GetSysDescrFn = int(__stdcall*)(const char*, unsigned short, void*, short*);

TEST(ZephranModuleLifetime, WorksAgainAfterEachUnloadAndReload) {
    // An unload must end the framework completely (window classes, thread
    // state, Winsock), or the next load cannot make a request.
    zephran_test::WinsockSession winsock;
    ASSERT_TRUE(winsock.ok());
    // One agent serves all three rounds. Its default behaviour answers with "Test printer", the
    // text expected below. Declared after the Winsock session, it is destroyed first and closes
    // its socket before WSACleanup.
    zephran_test::LoopbackAgent agent(zephran_test::kAgentAddress,
                                      zephran_test::LoopbackAgent::Behaviour{});
    ASSERT_TRUE(agent.bound()) << "bind error " << agent.bind_error();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        HMODULE module = LoadZephran();
        ASSERT_NE(module, nullptr) << GetLastError();
        // The address has to be fetched again in each round, as it is valid only until the module
        // is unloaded.
        auto get_sys_descr = reinterpret_cast<GetSysDescrFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "GetSysDescr")));
        ASSERT_NE(get_sys_descr, nullptr);
        char text[64] = {};
        short length = 0;
        EXPECT_EQ(get_sys_descr(zephran_test::kAgentAddress, sizeof text, text, &length), 1);
        // A negative length would turn into a huge size for the string, so anything not above 0
        // gives an empty string, and the comparison fails cleanly.
        EXPECT_EQ(std::string(text, length > 0 ? length : 0), "Test printer");
        EXPECT_TRUE(FreeLibrary(module));
        // Shows that the last reference is gone. If the module stayed loaded, the next LoadLibrary
        // would only raise its count, and the round would test no reload.
        EXPECT_EQ(GetModuleHandleA("ZEPHRAN.dll"), nullptr);
    }
}

} // namespace
