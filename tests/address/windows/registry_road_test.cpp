// Get_PrinterIP on Windows with the ports that the Standard TCP/IP monitor
// keeps in the registry. This program runs twice, in a Wine prefix set to
// report Windows XP x64 and in one set to report Windows 10; the answers are
// the same on both. ZEPHRAN_EXPECTED_VERSION_CODE says which prefix it is in.
#include "address/printer_address.h"
#include "zephran/zephran.h"
#include "tests/address/expect_address.h"
#include "support/fake_agent.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zephran_test;

using namespace zephran;

constexpr char kMonitorKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port";

// A port key with its values, removed with everything under it afterwards.
class ScopedPort {
public:
    // RegCreateKeyExA opens the key if it exists and otherwise creates it together with missing
    // parents. A constructor has no result to give, so a failure shows only in ok(), which a test
    // must check before it calls Set.
    explicit ScopedPort(const std::string& port_name)
        : path_(std::string(kStandardTcpIpPortsKey) + "\\" + port_name) {
        ok_ = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key_, nullptr) == ERROR_SUCCESS;
    }
    // After a failed creation there is no handle to close and nothing to delete. Otherwise the
    // tree goes before the key, because RegDeleteKeyA refuses a key that still has subkeys.
    ~ScopedPort() {
        if (ok_) {
            RegCloseKey(key_);
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, path_.c_str());
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, path_.c_str());
        }
    }
    // A copy would close the same handle a second time and delete the key while the other object
    // still uses it.
    ScopedPort(const ScopedPort&) = delete;
    ScopedPort& operator=(const ScopedPort&) = delete;
    bool ok() const { return ok_; }
    // REG_SZ data includes its terminator, hence size() + 1: an empty text is stored as one byte,
    // which is a present but empty value and not a missing one.
    bool Set(const char* name, const std::string& text) {
        return RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
    }

private:
    std::string path_;
    HKEY key_ = nullptr;
    bool ok_ = false;
};

// A failure of whatever kind counts as absent, so a key that exists but may not be read gives
// false too.
bool KeyExists(const char* path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The monitor's key is made by the tests when the prefix has none; it goes
// again at the end.
class RegistryRoad : public testing::Test {
protected:
    // This has to be read before the first test runs: creating a port key also creates its missing
    // parents, and afterwards nobody could tell whether the monitor's key had been there.
    static void SetUpTestSuite() { created_monitor_key_ = !KeyExists(kMonitorKey); }
    static void TearDownTestSuite() {
        // A key that was there before the tests is left alone; only one that was absent at the
        // start is deleted.
        if (created_monitor_key_) {
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, kMonitorKey);
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, kMonitorKey);
        }
    }
    // A failed ASSERT inside the helper leaves only the helper. The wrapper turns it into a fatal
    // failure of SetUp, and then the test body, with its look-ups, does not run.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(RequireIsolatedNetwork()); }
    static bool created_monitor_key_;
};
bool RegistryRoad::created_monitor_key_ = false;

struct Value {
    const char* name;
    std::string text;
};

// With has_key false no key is created and `values` is not looked at. A key with an empty
// IPAddress and no key at all are therefore separate cases.
struct PortCase {
    const char* label;
    std::string port_name;
    bool has_key;
    std::vector<Value> values;
    const char* expected; // nullptr: 0, buffer untouched
};

TEST_F(RegistryRoad, ThePortKeyAnswersFirst) {
    // One case keeps k255.c_str() as its expected answer, so this string must outlive the table.
    const std::string k255(255, 'h');
    const PortCase cases[] = {
        {"dotted address", "IP_192.0.2.17", true, {{"IPAddress", "192.0.2.17"}}, "192.0.2.17"},
        {"taken exactly as stored",
         "ZephranTest_zeros",
         true,
         {{"IPAddress", "010.0.2.017"}},
         "010.0.2.017"},
        {"host name, not resolved",
         "ZephranTest_named",
         true,
         {{"IPAddress", "printer-4.example"}},
         "printer-4.example"},
        {"255 characters", "ZephranTest_long", true, {{"IPAddress", k255}}, k255.c_str()},
        {"the key wins over the port name",
         "127.0.0.20:queue",
         true,
         {{"IPAddress", "192.0.2.20"}},
         "192.0.2.20"},
        {"IPAddress wins over HostName",
         "ZephranTest_both",
         true,
         {{"IPAddress", "192.0.2.21"}, {"HostName", "printer-21.example"}},
         "192.0.2.21"},
        {"empty IPAddress: HostName",
         "ZephranTest_byname",
         true,
         {{"IPAddress", ""}, {"HostName", "printer-22.example"}},
         "printer-22.example"},
        // No answer from the key: on as for a port without one.
        {"empty IPAddress, no HostName, colon",
         "127.0.0.23:lpt",
         true,
         {{"IPAddress", ""}},
         "127.0.0.23"},
        {"empty IPAddress and HostName, colon",
         "127.0.0.24:lpt",
         true,
         {{"IPAddress", ""}, {"HostName", ""}},
         "127.0.0.24"},
        {"empty IPAddress, no HostName, looked up whole",
         "localhost",
         true,
         {{"IPAddress", ""}},
         "127.0.0.1"},
        {"empty IPAddress, no HostName, no such host",
         "ZephranTest_empty",
         true,
         {{"IPAddress", ""}},
         nullptr},
        {"no IPAddress: HostName is not consulted",
         "127.0.0.25:p",
         true,
         {{"HostName", "printer-25.example"}},
         "127.0.0.25"},
        {"IPAddress too long to read",
         "127.0.0.26:p",
         true,
         {{"IPAddress", std::string(300, '9')}},
         "127.0.0.26"},
        {"no key, dotted name with a queue", "127.0.0.27:queue", false, {}, "127.0.0.27"},
        {"no key, dotted name, looked up whole", "127.0.0.28", false, {}, "127.0.0.28"},
        {"no key, host name, looked up whole", "localhost", false, {}, "127.0.0.1"},
        {"no key, no such host", "ZephranTest_none", false, {}, nullptr},
        {"no key, host part not dotted and no such host", "1.2.3.256:x", false, {}, nullptr},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The optional is destroyed at the end of its round and takes the key with it. "localhost"
        // comes up first with a key and later without one, so a key left behind would spoil the
        // later case.
        std::optional<ScopedPort> port;
        if (c.has_key) {
            port.emplace(c.port_name);
            ASSERT_TRUE(port->ok());
            for (const Value& v : c.values)
                ASSERT_TRUE(port->Set(v.name, v.text));
        }
        ExpectAnswer(c.port_name, c.expected);
    }
}

// An IPv6 printer's port stores its IPv6 text; the queries take it as it
// comes back. The agent takes a free port, so the two prefixes' runs of this
// program do not meet.
TEST_F(RegistryRoad, AnIpv6AddressStoredForThePortReachesTheDevice) {
    FakeAgent agent;
    // Port 0 lets the system choose, so the number is known only after Start and the text to store
    // is put together after that, for example "[::1]:50000".
    ASSERT_TRUE(agent.Start(AgentEndpoint{true, 0}));
    agent.Set("1.3.6.1.2.1.1.1.0", AgentValue::OctetString("printer on IPv6"));
    ScopedEnvironmentVariable no_community{"ZEPHRAN_SNMP_COMMUNITY", std::nullopt};
    const std::string stored = "[::1]:" + std::to_string(agent.Port());
    ScopedPort port("ZephranTest_ipv6");
    ASSERT_TRUE(port.ok());
    ASSERT_TRUE(port.Set("IPAddress", stored));
    // Brackets and port have to come back exactly as stored, since the query below gets this same
    // text as its device address.
    ExpectAnswer("ZephranTest_ipv6", stored.c_str());

    char address[kAddressBuffer] = {};
    // ExpectAnswer keeps its buffer to itself, so the address is fetched once more for the query.
    ASSERT_EQ(Get_PrinterIP("ZephranTest_ipv6", address), 1);
    char text[32];
    short length = 0;
    ASSERT_EQ(GetSysDescr(address, sizeof text, text, &length), 1);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), "printer on IPv6");
    // One request, coming from ::1, shows that the stored text led to the agent over IPv6 and that
    // the answer needed no second attempt.
    ASSERT_EQ(agent.Requests().size(), 1u);
    EXPECT_EQ(agent.Requests()[0].source_address, "::1");
}

TEST(PlatformVersion, ThePrefixReportsTheVersionItWasSetTo) {
    const char* expected = std::getenv("ZEPHRAN_EXPECTED_VERSION_CODE");
    // This must stop the test, as atoi may not be given a null pointer.
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(GetPlatformVersionCode(), std::atoi(expected));
}

// Wine shows one program the release named in its AppDefaults key; the probe
// exits with the code it sees.
int ProbeVersionCode(const char* wine_version) {
    // The same name serves as registry key and as file name. Wine finds the AppDefaults entry by
    // the program's file name, so the two must not drift apart.
    constexpr char kProbe[] = "zephran_version_probe.exe";
    const std::string app_key = std::string("Software\\Wine\\AppDefaults\\") + kProbe;
    HKEY key;
    // No release in the table has the code -1, so a probe that could not be run fails the
    // comparison instead of passing as code 0.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, app_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return -1;
    RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(wine_version),
                   static_cast<DWORD>(std::strlen(wine_version) + 1));
    RegCloseKey(key);

    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    int code = -1;
    // GetModuleFileNameA gives 0 on failure and the full buffer size when the path was cut; in
    // both cases the code stays -1.
    if (length > 0 && length < MAX_PATH) {
        std::string probe(path, length);
        // The probe is expected beside this program: "C:\t\test.exe" keeps "C:\t\" and gets the
        // probe's name behind it.
        probe = probe.substr(0, probe.find_last_of('\\') + 1) + kProbe;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // CreateProcessA takes the command line as a writable buffer, so the text is copied and
        // terminated here. The program itself is named by the first argument, so blanks in the
        // unquoted line cannot change which file is started.
        std::vector<char> command(probe.begin(), probe.end());
        command.push_back('\0');
        if (CreateProcessA(probe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &process)) {
            DWORD exit_code = 0;
            // The wait must come first: for a process still running GetExitCodeProcess succeeds as
            // well and gives STILL_ACTIVE (259). A probe that takes longer than 60 seconds leaves
            // -1.
            if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(process.hProcess, &exit_code))
                code = static_cast<int>(exit_code);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    // The entry goes whether or not the probe ran, so the next release starts from a fresh key.
    RegDeleteKeyA(HKEY_CURRENT_USER, app_key.c_str());
    return code;
}

TEST(PlatformVersion, CodesOfTheReleasesWineCanReport) {
    // Vista and the later releases share code 0, so these rows show only that they get no code of
    // their own, not that they are told apart.
    const struct {
        const char* wine_version;
        int code;
    } cases[] = {
        {"win95", 1},   {"win98", 2}, {"winme", 3}, {"nt40", 4}, {"win2k", 5}, {"winxp", 6},
        {"winxp64", 7}, {"vista", 0}, {"win7", 0},  {"win8", 0}, {"win81", 0}, {"win10", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wine_version);
        EXPECT_EQ(ProbeVersionCode(c.wine_version), c.code);
    }
}

} // namespace
