// An SNMPv3 user set for a test's scope through the library's environment
// settings (no context name), and cleared again afterwards.
#ifndef ZEPHRAN_TESTS_E2E_V3_USER_H
#define ZEPHRAN_TESTS_E2E_V3_USER_H

#include "support/fake_agent.h"

#include <optional>
#include <string>

namespace zephran_test {

struct V3User {
    ScopedEnvironmentVariable user, auth, priv, context;
    V3User(std::optional<std::string> name, std::optional<std::string> auth_setting,
           std::optional<std::string> priv_setting)
        : user("ZEPHRAN_SNMP_USER", name), auth("ZEPHRAN_SNMP_AUTH", auth_setting),
          priv("ZEPHRAN_SNMP_PRIV", priv_setting), context("ZEPHRAN_SNMP_CONTEXT", std::nullopt) {}
};

} // namespace zephran_test

#endif
