// The settings on POSIX systems: the environment only.
#include "snmp/community.h"
#include "snmp/trace.h"
#include "snmp/v3_settings.h"

#include <cstdlib>
#include <cstring>

namespace zephran {

CommunitySetting ReadCommunitySetting(SnmpCommunity& community) {
    if (FindCommunitySource() == CommunitySource::kDefault)
        return CommunitySetting::kNotConfigured;
    const char* text = std::getenv(kCommunityEnvironmentVariable);
    // A null text goes on with length 0, because strlen must not be given a null pointer.
    return CommunityFromText(text, text != nullptr ? std::strlen(text) : 0, community);
}

bool ReadTraceSetting(char (&path)[kTracePathCapacity]) {
    const char* text = std::getenv(kTraceEnvironmentVariable);
    if (text == nullptr || *text == '\0')
        return false;
    const std::size_t n = std::strlen(text);
    // The terminator needs an octet too, so the longest path taken has kTracePathCapacity - 1. A
    // longer one is refused whole, since a cut path would name another place.
    if (n >= kTracePathCapacity)
        return false;
    std::memcpy(path, text, n + 1);
    return true;
}

namespace {

void ReadEnvironmentText(const char* name, SettingText& setting) {
    const char* text = std::getenv(name);
    // An empty variable still counts as present, with length 0; a missing one leaves text and
    // length untouched.
    setting.present = text != nullptr;
    if (text == nullptr)
        return;
    // The full length is kept even when the copy below is cut, so a length of kV3SettingCapacity
    // or more shows that the text is incomplete.
    setting.length = std::strlen(text);
    const std::size_t kept =
        setting.length < kV3SettingCapacity - 1 ? setting.length : kV3SettingCapacity - 1;
    std::memcpy(setting.text, text, kept);
}

} // namespace

void ReadV3SettingTexts(V3SettingTexts& texts) {
    ReadEnvironmentText(kUserEnvironmentVariable, texts.user);
    ReadEnvironmentText(kAuthEnvironmentVariable, texts.auth);
    ReadEnvironmentText(kPrivEnvironmentVariable, texts.priv);
    ReadEnvironmentText(kContextEnvironmentVariable, texts.context);
}

} // namespace zephran
