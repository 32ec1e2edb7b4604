// Under Wine: what the sealed community (SnmpCommunitySealed) costs a
// GetSysDescr, beside the default and the plain SnmpCommunity: with the blob
// the library has opened before, and with a new blob of the same text for
// every call (so every call opens one), and CryptUnprotectData alone. Prints
// "result KEY UNIT VALUE..." lines like the other benchmarks. It rewrites
// the settings key of its Wine prefix, and removes both values when done.
//
//   scripts/wine-run zephran_sealed_community_bench.exe DEVICE [--quick]
//
// DEVICE is zephran_responder's address (it answers any community), as
// scripts/bench starts it; run inside scripts/in-netns.
#include "rounds.h"
#include "zephran/zephran.h"

#include <winsock2.h>
#include <windows.h>

#include <wincrypt.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zephran_bench;

constexpr char kKey[] = "SOFTWARE\\Brivane\\ZEPHRAN";
constexpr char kCommunity[] = "tavern";

std::string Seal(const std::string& text) {
    DATA_BLOB in{static_cast<DWORD>(text.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
    DATA_BLOB out{0, nullptr};
    if (!CryptProtectData(&in, L"benchmark", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out))
        Fail("DPAPI cannot seal");
    std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return blob;
}

void SetValue(HKEY key, const char* name, DWORD type, const std::string& octets) {
    if (RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(octets.data()),
                       static_cast<DWORD>(octets.size())) != ERROR_SUCCESS)
        Fail(std::string("cannot write ") + name);
}

void Clear(HKEY key) {
    RegDeleteValueA(key, "SnmpCommunity");
    RegDeleteValueA(key, "SnmpCommunitySealed");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DEVICE [--quick]\n", argv[0]);
        return 2;
    }
    const char* device = argv[1];
    const bool quick = argc > 2 && std::strcmp(argv[2], "--quick") == 0;
    const int rounds = quick ? 2 : 10;
    const int calls = quick ? 40 : 1000; // per mode, over all rounds
    SetEnvironmentVariableA("ZEPHRAN_SNMP_COMMUNITY", nullptr);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        Fail("cannot open the settings key");
    // Two blobs of one text: DPAPI seals with a new salt each time.
    const std::string blobs[] = {Seal(kCommunity), Seal(kCommunity)};
    std::size_t next_blob = 0;
    const auto ask = [device] {
        char text[256];
        short length = 0;
        return GetSysDescr(device, sizeof text, text, &length) == 1;
    };
    std::vector<Mode> modes = {
        {"sealed.default",
         [&] {
             Clear(key);
             return ask();
         },
         {}},
        {"sealed.plain",
         [&] {
             Clear(key);
             SetValue(key, "SnmpCommunity", REG_SZ, std::string(kCommunity, sizeof kCommunity));
             return ask();
         },
         {}},
        {"sealed.kept",
         [&] {
             Clear(key);
             SetValue(key, "SnmpCommunitySealed", REG_BINARY, blobs[0]);
             return ask();
         },
         {}},
        {"sealed.opened",
         [&] {
             Clear(key);
             SetValue(key, "SnmpCommunitySealed", REG_BINARY, blobs[next_blob++ % 2]);
             return ask();
         },
         {}},
        {"sealed.unprotect_alone",
         [&] {
             DATA_BLOB in{static_cast<DWORD>(blobs[0].size()),
                          reinterpret_cast<BYTE*>(const_cast<char*>(blobs[0].data()))};
             DATA_BLOB out{0, nullptr};
             if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_UI_FORBIDDEN, &out))
                 return false;
             SecureZeroMemory(out.pbData, out.cbData);
             LocalFree(out.pbData);
             return true;
         },
         {}},
    };
    Emit("meta.sealed", "calls,rounds", {static_cast<double>(calls), static_cast<double>(rounds)});
    RunInterleaved(modes, rounds, calls / rounds);
    Clear(key);
    RegCloseKey(key);
    return 0;
}
