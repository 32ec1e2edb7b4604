// Fuzz target: Get_PrinterIP's port-name road and the dotted check, each
// against a small model of its own. The platform side is a stand-in that
// knows one host, so no name ever reaches a real resolver.
#include "address/printer_address.h"
#include "zephran/zephran.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr char kKnownHost[] = "printer.example";
constexpr char kKnownAddress[] = "192.0.2.44";
constexpr char kFill = 0x5A;

std::optional<std::string> g_looked_up;
int g_look_ups = 0;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool ModelDotted(const std::string& text) {
    if (text.size() < 7 || text.size() > 15)
        return false;
    int groups = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t dot = text.find('.', at);
        const std::string group = text.substr(at, dot == std::string::npos ? dot : dot - at);
        if (group.empty() || group.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(group) > 255)
            return false;
        ++groups;
        if (dot == std::string::npos)
            return groups == 4;
        at = dot + 1;
    }
}

// The port-name road: a host before the first colon, in a name of 3 to 255
// characters; dotted text as it stands, anything else looked up.
struct Expected {
    int result;
    std::optional<std::string> look_up;
    std::string address;
};

Expected ModelPortName(const std::string& name) {
    if (name.size() < 3 || name.size() > 255)
        return {0, std::nullopt, ""};
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos)
        return {0, std::nullopt, ""};
    const std::string host = name.substr(0, colon);
    if (ModelDotted(host))
        return {1, std::nullopt, host};
    if (host == kKnownHost)
        return {1, host, kKnownAddress};
    return {0, host, ""};
}

} // namespace

// The platform side: no Windows version, no port keys, one known host.
namespace zephran {

bool QueryPlatformVersion(PlatformVersion*) noexcept {
    return false;
}

int GetPlatformVersionCode() noexcept {
    return 0;
}

int ReadPortValue(const char*, const char*, char*) noexcept {
    std::abort(); // no registry on this road
}

int ResolveHostToDotted(const char* host, char* address) noexcept {
    ++g_look_ups;
    g_looked_up = host;
    if (std::strcmp(host, kKnownHost) != 0)
        return 0;
    std::memcpy(address, kKnownAddress, sizeof kKnownAddress);
    return 1;
}

} // namespace zephran

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exact-size copies with their terminator, so that a read past a name is
    // seen. An embedded zero ends the name, as it would for any C caller.
    std::unique_ptr<char[]> text(new char[size + 1]);
    if (size > 0)
        std::memcpy(text.get(), data, size);
    text[size] = '\0';
    const std::string name(text.get());

    Check(zephran::CheckDottedQuad(text.get()) == ModelDotted(name));

    g_looked_up.reset();
    g_look_ups = 0;
    std::unique_ptr<char[]> address(new char[ZEPHRAN_PRINTER_IP_SIZE]);
    std::memset(address.get(), kFill, ZEPHRAN_PRINTER_IP_SIZE);
    const int result = Get_PrinterIP(text.get(), address.get());
    const Expected expected = ModelPortName(name);
    Check(result == expected.result);
    Check(g_look_ups == (expected.look_up ? 1 : 0));
    Check(g_looked_up == expected.look_up);
    if (result == 1) {
        Check(std::memchr(address.get(), '\0', ZEPHRAN_PRINTER_IP_SIZE) != nullptr);
        Check(expected.address == address.get());
    } else {
        for (std::size_t i = 0; i < ZEPHRAN_PRINTER_IP_SIZE; ++i)
            Check(address[i] == kFill);
    }
    return 0;
}
