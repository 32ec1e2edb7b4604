// ReadRegistryString, and the SnmpCommunity setting read from the registry.
// This program runs in a Wine prefix of its own: the community key it writes
// must not change what other test programs send.
#include "windows/loopback_agent.h"

#include "common/read_registry_string.h"
#include "zephran/zephran.h"

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zephran_test;

// Stores values under HKEY_LOCAL_MACHINE and checks what is made of them, first by calling
// ReadRegistryString directly, then by sending GetSysDescr queries to a loopback agent and
// comparing the communities it received, and last by reading the trace files the queries leave.
// ScopedKey owns the key being written, while tables of cases pair the stored values with the
// expected outcome. The community and trace tests share one fixed registry key and the process
// environment, so both have to be put into a known state before a query is made.
constexpr char kTestRoot[] = "SOFTWARE\\ZephranTests";

// A key under HKLM that exists for one test and is deleted afterwards.
class ScopedKey {
public:
    // RegCreateKeyExA opens the key if it already exists, with whatever values it holds, so a test
    // that needs an empty key deletes it first. Missing parent keys are created on the way.
    // Callers must check ok() before using the other methods, since key_ stays unset on failure.
    explicit ScopedKey(std::string path) : path_(std::move(path)) {
        ok_ = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key_, nullptr) == ERROR_SUCCESS;
    }
    // Runs only for a key that was opened, so a failed constructor neither closes a null handle
    // nor deletes a key it did not get.
    ~ScopedKey() {
        if (ok_) {
            RegCloseKey(key_);
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, path_.c_str());
        }
    }
    bool ok() const { return ok_; }
    // The size is passed on as given and no terminator is added, which lets a case store text that
    // lacks one.
    bool Set(const char* name, DWORD type, const void* data, std::size_t size) {
        return RegSetValueExA(key_, name, 0, type, static_cast<const BYTE*>(data),
                              static_cast<DWORD>(size)) == ERROR_SUCCESS;
    }
    // The extra octet is the terminator, which a REG_SZ value has to count in its size: "here" is
    // stored with size 5.
    bool SetString(const char* name, const std::string& text) {
        return Set(name, REG_SZ, text.c_str(), text.size() + 1);
    }
    // The result is ignored because the value may well be absent already, and absent is the state
    // wanted.
    void Remove(const char* name) { RegDeleteValueA(key_, name); }

private:
    std::string path_;
    HKEY key_ = nullptr;
    bool ok_ = false;
};

// One stored value and what ReadRegistryString must make of it. The text is compared only when
// expected is 1; with 0 the output must not have been touched at all.
struct RegistryCase {
    const char* label;
    DWORD type;
    std::string data; // stored exactly as these octets
    int expected;
    std::string expected_text;
};

// Walks the size limit from both sides: 255 characters and a terminator just fill the 256 bytes,
// while 256 characters would need 257 and must be refused, not cut short.
TEST(ReadRegistryString, ValuesOfEveryShapeAndSize) {
    const std::string k255(255, 'a');
    const std::string k256(256, 'b');
    // The explicit lengths matter, because a std::string built from a bare literal ends at its
    // first zero. With them, ("Printer port", 13) is 12 characters and the terminator, and
    // ("ab\0cd", 5) keeps the octets after the zero that the reader has to drop.
    const RegistryCase cases[] = {
        {"plain string", REG_SZ, std::string("Printer port", 13), 1, "Printer port"},
        {"255 characters and terminator", REG_SZ, k255 + '\0', 1, k255},
        {"255 octets without terminator", REG_BINARY, k255, 1, k255},
        {"text cut at the first zero byte", REG_BINARY, std::string("ab\0cd", 5), 1, "ab"},
        {"type is not looked at", REG_DWORD, std::string("xyz\0", 4), 1, "xyz"},
        {"256 octets without terminator", REG_BINARY, k256, 0, ""},
        {"256 characters and terminator", REG_SZ, k256 + '\0', 0, ""},
        {"far too long", REG_SZ, std::string(1000, 'c') + '\0', 0, ""},
        {"empty string", REG_SZ, std::string(1, '\0'), 1, ""},
    };
    const std::string path = std::string(kTestRoot) + "\\Shapes";
    ScopedKey key(path);
    ASSERT_TRUE(key.ok());
    for (const RegistryCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Setting the same name again replaces both type and data, so one key serves all the cases
        // and nothing of the previous value remains.
        ASSERT_TRUE(key.Set("Value", c.type, c.data.data(), c.data.size()));
        // The 16 octets past the capacity are a guard zone that makes a write beyond the buffer
        // visible.
        char output[kRegistryStringCapacity + 16];
        // 0x5A is the letter Z, which no expected text contains, so an octet that was written can
        // be told from one that was not.
        std::memset(output, 0x5A, sizeof output);
        EXPECT_EQ(ReadRegistryString(path.c_str(), "Value", output), c.expected);
        if (c.expected == 1) {
            // The comparison covers the terminator too: "ab" without one would read on into the
            // fill as "abZZ" and fail.
            EXPECT_EQ(std::string(output), c.expected_text);
        } else {
            // A refused value must leave even the first 256 bytes alone, so the whole array is
            // checked here and not just the guard zone.
            for (std::size_t i = 0; i < sizeof output; ++i)
                ASSERT_EQ(output[i], 0x5A) << "output written at " << i;
        }
        // Nothing beyond the terminator, and never beyond the 256 bytes.
        for (std::size_t i = kRegistryStringCapacity; i < sizeof output; ++i)
            ASSERT_EQ(output[i], 0x5A) << "written past the buffer at " << i;
    }
}

TEST(ReadRegistryString, MissingKeyOrValueLeavesTheOutputUntouched) {
    const std::string path = std::string(kTestRoot) + "\\Missing";
    ScopedKey key(path);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key.SetString("Present", "here"));
    // Each case gets one name wrong and keeps the other right, so a missing key and a missing
    // value are tested apart.
    const struct {
        std::string key;
        const char* value;
    } cases[] = {
        {path + "\\NoSuchKey", "Present"},
        {path, "NoSuchValue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " / " + c.value);
        char output[kRegistryStringCapacity];
        std::memset(output, 0x5A, sizeof output);
        EXPECT_EQ(ReadRegistryString(c.key.c_str(), c.value, output), 0);
        for (char ch : output)
            ASSERT_EQ(ch, 0x5A);
    }
    // The counterpart with both names right: it shows that the zeros above came from the missing
    // names and not from a key that could not be read.
    char output[kRegistryStringCapacity] = {};
    EXPECT_EQ(ReadRegistryString(path.c_str(), "Present", output), 1);
    EXPECT_STREQ(output, "here");
}

// Every case in one test: they share the one key the library reads.
TEST(RegistryCommunity, TheRegistryValueIsTheCommunityOnTheWire) {
    // Declared ahead of the loop so that it outlives every agent created there.
    WinsockSession winsock;
    ASSERT_TRUE(winsock.ok());
    constexpr char kKey[] = "SOFTWARE\\Brivane\\ZEPHRAN";
    const std::string kTooLong(300, 'c');
    const std::string k255(255, 'r');
    // The order under test is environment, then registry, then the default. A registry value that
    // is present but unusable, empty or 300 octets long, must stop the query instead of falling
    // through to the default, hence result 0 with an empty sent list. The pointers refer to the
    // strings above, which must outlive the table.
    const struct {
        const char* label;
        const char* environment; // nullptr: unset
        const char* registry;    // nullptr: no value
        int expected;
        std::vector<std::string> sent;
    } cases[] = {
        {"no setting: the default", nullptr, nullptr, 1, {"tavern"}},
        {"six octets in the registry", nullptr, "regcom", 1, {"regcom"}},
        {"seven octets", nullptr, "regcomm", 1, {"regcomm"}},
        {"one octet", nullptr, "r", 1, {"r"}},
        {"255 octets", nullptr, k255.c_str(), 1, {k255}},
        {"empty: nothing is sent, not the default", nullptr, "", 0, {}},
        {"the environment comes first", "envcom", "regcom", 1, {"envcom"}},
        {"too long to read: nothing is sent, not the default", nullptr, kTooLong.c_str(), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string address = kAgentAddress;
        // A fresh agent for each case, so that its list of communities holds this case's requests
        // alone. It has to be bound before the query goes out.
        LoopbackAgent agent(address.c_str(), LoopbackAgent::Behaviour{});
        ASSERT_TRUE(agent.bound()) << "bind error " << agent.bind_error();
        // A null value deletes the variable, which also clears what the previous case set.
        SetEnvironmentVariableA("ZEPHRAN_SNMP_COMMUNITY", c.environment);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
        // Held by pointer because some cases need the key to be absent altogether. When created,
        // it lives to the end of the iteration and so is still there during the query.
        std::unique_ptr<ScopedKey> key;
        if (c.registry != nullptr) {
            key = std::make_unique<ScopedKey>(kKey);
            ASSERT_TRUE(key->ok());
            ASSERT_TRUE(key->SetString("SnmpCommunity", c.registry));
        }
        char text[64] = {};
        short length = 0;
        EXPECT_EQ(GetSysDescr(address.c_str(), sizeof text, text, &length), c.expected);
        Sleep(100); // a datagram sent by mistake would have arrived by now
        // Compares number and order as well as content, so a second datagram for the same query
        // would fail the case.
        EXPECT_EQ(agent.Communities(), c.sent);
    }
    // The environment belongs to the process and would otherwise carry over into the tests that
    // run after this one.
    SetEnvironmentVariableA("ZEPHRAN_SNMP_COMMUNITY", nullptr);
}

// `text` sealed for the machine, as `zephran settings community` seals it.
std::string Sealed(const std::string& text) {
    // DATA_BLOB has no const form, hence the cast; CryptProtectData only reads its input.
    DATA_BLOB in{static_cast<DWORD>(text.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
    DATA_BLOB out{0, nullptr};
    // The machine flag ties the blob to this computer and not to the current user, and the other
    // flag makes the call fail where it would otherwise prompt. No extra entropy is given, so none
    // is needed to open the blob. Failure yields an empty string, which callers have to check for.
    if (!CryptProtectData(&in, L"test", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::string();
    // The octets are copied first, because the buffer was allocated by CryptProtectData and must
    // be released with LocalFree.
    std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return blob;
}

// SnmpCommunitySealed, a DPAPI blob, comes before the plain SnmpCommunity
// (which older libraries read) and is never replaced by it or by the default
// when it cannot be used. Each case's requests in turn, so that a blob that
// changes between requests (the library keeps the last one it opened) is
// seen at once.
TEST(RegistryCommunity, TheSealedValueComesBeforeThePlainOne) {
    WinsockSession winsock;
    ASSERT_TRUE(winsock.ok());
    constexpr char kKey[] = "SOFTWARE\\Brivane\\ZEPHRAN";
    const std::string sealed_a = Sealed("sealed-a");
    const std::string sealed_b = Sealed("sealed-b");
    // 255 octets is the longest community accepted and 256 the shortest one refused for its
    // length.
    const std::string sealed_255 = Sealed(std::string(255, 's'));
    const std::string sealed_256 = Sealed(std::string(256, 's'));
    const std::string sealed_empty = Sealed("");
    ASSERT_FALSE(sealed_a.empty());
    // Had sealing failed, the case would store an empty value, which is refused as well, and would
    // pass without ever reaching the length limit.
    ASSERT_FALSE(sealed_256.empty());
    // Octets of no blob (Wine opens a blob with a changed octet here and there).
    const std::string not_a_blob = "\x01\x00\x00\x00 no DPAPI blob at all";
    struct Sealing {
        DWORD type;
        std::string octets; // empty with REG_NONE: no SnmpCommunitySealed
    };
    // Absence is marked by the type and not by empty octets, because an empty REG_BINARY value is
    // a case of its own with a different outcome.
    const Sealing none{REG_NONE, ""};
    // requests and expected run in parallel, one entry per query, while sent lists only what
    // reached the agent and can be shorter. In the last case two queries expect {0, 1}, and only
    // "sealed-b" from the second is seen on the wire.
    const struct {
        const char* label;
        const char* environment; // nullptr: unset
        const char* plain;       // SnmpCommunity; nullptr: no value
        std::vector<Sealing> requests;
        std::vector<int> expected;
        std::vector<std::string> sent;
    } cases[] = {
        {"sealed alone", nullptr, nullptr, {{REG_BINARY, sealed_a}}, {1}, {"sealed-a"}},
        {"sealed before plain", nullptr, "plain", {{REG_BINARY, sealed_a}}, {1}, {"sealed-a"}},
        {"the environment before both",
         "envcom",
         "plain",
         {{REG_BINARY, sealed_a}},
         {1},
         {"envcom"}},
        {"255 octets", nullptr, nullptr, {{REG_BINARY, sealed_255}}, {1}, {std::string(255, 's')}},
        {"a changed blob is read at once, a removed one gives the plain one back",
         nullptr,
         "plain",
         {{REG_BINARY, sealed_a},
          {REG_BINARY, sealed_a},
          {REG_BINARY, sealed_b},
          none,
          {REG_BINARY, sealed_a}},
         {1, 1, 1, 1, 1},
         {"sealed-a", "sealed-a", "sealed-b", "plain", "sealed-a"}},
        {"plain text there: nothing is sent, not the plain value",
         nullptr,
         "plain",
         {{REG_SZ, std::string("sealed-a", 9)}},
         {0},
         {}},
        {"a blob this machine cannot open: nothing is sent",
         nullptr,
         "plain",
         {{REG_BINARY, not_a_blob}},
         {0},
         {}},
        {"256 octets sealed: nothing is sent",
         nullptr,
         nullptr,
         {{REG_BINARY, sealed_256}},
         {0},
         {}},
        {"an empty text sealed: nothing is sent",
         nullptr,
         nullptr,
         {{REG_BINARY, sealed_empty}},
         {0},
         {}},
        {"an empty value: nothing is sent, not the default",
         nullptr,
         nullptr,
         {{REG_BINARY, ""}},
         {0},
         {}},
        {"a working blob after a broken one",
         nullptr,
         "plain",
         {{REG_BINARY, not_a_blob}, {REG_BINARY, sealed_b}},
         {0, 1},
         {"sealed-b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LoopbackAgent agent(kAgentAddress, LoopbackAgent::Behaviour{});
        ASSERT_TRUE(agent.bound()) << "bind error " << agent.bind_error();
        SetEnvironmentVariableA("ZEPHRAN_SNMP_COMMUNITY", c.environment);
        // ScopedKey would open a leftover key together with its old values, so it is deleted
        // first; it may not exist, and the result is ignored.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
        ScopedKey key(kKey);
        ASSERT_TRUE(key.ok());
        if (c.plain != nullptr) {
            ASSERT_TRUE(key.SetString("SnmpCommunity", c.plain));
        }
        // The loop indexes both vectors with the same i, so a table entry with unequal lengths
        // must stop here.
        ASSERT_EQ(c.requests.size(), c.expected.size());
        // The agent, the key and the plain value stay the same through a case; only the sealed
        // value changes between queries. Whatever the library keeps from one query therefore meets
        // the next one's setting.
        for (std::size_t i = 0; i < c.requests.size(); ++i) {
            const Sealing& r = c.requests[i];
            if (r.type == REG_NONE)
                key.Remove("SnmpCommunitySealed");
            else
                ASSERT_TRUE(
                    key.Set("SnmpCommunitySealed", r.type, r.octets.data(), r.octets.size()));
            char text[64] = {};
            short length = 0;
            EXPECT_EQ(GetSysDescr(kAgentAddress, sizeof text, text, &length), c.expected[i])
                << "request " << i;
            // A time-out also returns 0, so the reason is needed to show that the query was
            // refused because of the setting.
            EXPECT_EQ(GetLastQueryError(nullptr),
                      c.expected[i] == 1 ? ZEPHRAN_QUERY_OK : ZEPHRAN_QUERY_COMMUNITY_SETTING)
                << "request " << i;
        }
        Sleep(100); // a datagram sent by mistake would have arrived by now
        EXPECT_EQ(agent.Communities(), c.sent);
    }
    SetEnvironmentVariableA("ZEPHRAN_SNMP_COMMUNITY", nullptr);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
}

// A file that cannot be opened gives an empty string, so a trace that was never written shows up
// as a failed line count in the caller.
std::string FileText(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[512];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            text.append(chunk, n);
        std::fclose(f);
    }
    return text;
}

// The trace destination sits beside the community; the environment comes
// first, and the registry's community is masked like any other.
TEST(RegistryTrace, TheValueBesideTheCommunityNamesTheTraceFile) {
    WinsockSession winsock;
    ASSERT_TRUE(winsock.ok());
    char temp[MAX_PATH] = {};
    // GetTempPathA returns 0 on failure; on success the path ends in a backslash, so the file
    // names can be appended directly.
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    const std::string from_registry = std::string(temp) + "zephran-registry-trace.log";
    const std::string from_environment = std::string(temp) + "zephran-environment-trace.log";
    // A file left by an earlier run could be taken for this run's trace and upset the count of one
    // line.
    std::remove(from_registry.c_str());
    std::remove(from_environment.c_str());

    constexpr char kKey[] = "SOFTWARE\\Brivane\\ZEPHRAN";
    // Both variables would take precedence over the registry values this test is about.
    SetEnvironmentVariableA("ZEPHRAN_SNMP_COMMUNITY", nullptr);
    SetEnvironmentVariableA("ZEPHRAN_TRACE", nullptr);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
    {
        ScopedKey key(kKey);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key.SetString("SnmpCommunity", "regcom"));
        ASSERT_TRUE(key.SetString("SnmpTrace", from_registry));
        LoopbackAgent agent(kAgentAddress, LoopbackAgent::Behaviour{});
        ASSERT_TRUE(agent.bound()) << "bind error " << agent.bind_error();
        char text[64] = {};
        short length = 0;
        EXPECT_EQ(GetSysDescr(kAgentAddress, sizeof text, text, &length), 1);
        // The second query runs with both destinations set, and the environment's must win. Each
        // file then holds one line; if the registry's won, its file would have two and the other
        // none.
        SetEnvironmentVariableA("ZEPHRAN_TRACE", from_environment.c_str());
        EXPECT_EQ(GetSysDescr(kAgentAddress, sizeof text, text, &length), 1);
        SetEnvironmentVariableA("ZEPHRAN_TRACE", nullptr);
    }
    // Both texts are read into memory and the files removed before any check, so nothing is left
    // behind whatever the outcome.
    const std::string registry_text = FileText(from_registry);
    const std::string environment_text = FileText(from_environment);
    std::remove(from_registry.c_str());
    std::remove(from_environment.c_str());
    for (const std::string* text : {&registry_text, &environment_text}) {
        EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 1) << *text;
        // 1.3.6.1.2.1.1.1.0 is sysDescr.0, the object that GetSysDescr asks for.
        EXPECT_NE(text->find(" get 1.3.6.1.2.1.1.1.0 request="), std::string::npos) << *text;
        EXPECT_NE(text->find(" reason=ok"), std::string::npos) << *text;
        // "regcom" in hex
        EXPECT_EQ(text->find("72 65 67 63 6f 6d"), std::string::npos) << *text;
    }
}

} // namespace
