// GetSysDescr as the SNMPv3 peer tests call it (result, reason, text and
// time), and the addresses of a peer whose modes sit on consecutive
// addresses from the one a variable names.
#ifndef ZEPHRAN_TESTS_E2E_SYS_DESCR_CALL_H
#define ZEPHRAN_TESTS_E2E_SYS_DESCR_CALL_H

#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace zephran_test {

struct SysDescrOutcome {
    int result;
    int reason;
    std::string text; // when answered
    std::chrono::steady_clock::duration took;
};

inline SysDescrOutcome AskSysDescr(const std::string& address) {
    using Clock = std::chrono::steady_clock;
    char buffer[256];
    short length = 0;
    const Clock::time_point start = Clock::now();
    const int result = GetSysDescr(address.c_str(), sizeof buffer, buffer, &length);
    SysDescrOutcome o{result, GetLastQueryError(nullptr), "", Clock::now() - start};
    if (result == 1)
        o.text.assign(buffer, static_cast<std::size_t>(length));
    return o;
}

// The address `offset` past the one in `variable` (set by ctest).
inline std::string ModeAddress(const char* variable, int offset) {
    const std::optional<std::string> first = ReadEnvironmentVariable(variable);
    EXPECT_TRUE(first.has_value())
        << variable << " is not set: run through ctest, which starts the peer";
    const std::string base = first.value_or("127.0.0.0");
    const std::size_t dot = base.rfind('.');
    const int octet = std::stoi(base.substr(dot + 1)) + offset;
    return base.substr(0, dot + 1) + std::to_string(octet);
}

} // namespace zephran_test

#endif
