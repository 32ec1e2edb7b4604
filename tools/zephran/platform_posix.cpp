#include "platform.h"

#include "settings/setting_store.h"

#include "zephran/zephran.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace zephran_tool {

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnInterrupt(int) {
    g_interrupted = true;
    // write() is safe in a handler; the line tells the user at once that the
    // first Ctrl-C was seen, before the running devices end.
    const ssize_t written = write(STDERR_FILENO, kStoppingLine, sizeof kStoppingLine - 1);
    (void)written;
}

} // namespace

std::vector<std::string> ToolArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::string SystemText(const std::string& utf8) {
    return utf8;
}

std::optional<std::string> EnvironmentSetting(const char* variable) {
    const char* text = std::getenv(variable);
    if (text == nullptr)
        return std::nullopt;
    return std::string(text);
}

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

bool SetCommunityForThisRun(const std::string& community) {
    return setenv(zephran::kCommunityEnvironmentVariable, community.c_str(), 1) == 0;
}

bool SetSettingForThisRun(const char* variable, const std::string& value) {
    return setenv(variable, value.c_str(), 1) == 0;
}

bool ClearSettingForThisRun(zephran::Setting setting) {
    return unsetenv(zephran::SettingRowOf(setting).environment_variable) == 0;
}

bool SettingIsSet(zephran::Setting setting) {
    return zephran::FindSetting(setting) != zephran::SettingPlace::kNone;
}

std::optional<std::string> SettingText(zephran::Setting setting) {
    return EnvironmentSetting(zephran::SettingRowOf(setting).environment_variable);
}

void CatchInterrupt() {
    // Once: again after the first Ctrl-C would make the second a first.
    static std::atomic<bool> caught{false};
    if (caught.exchange(true))
        return;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    // The second Ctrl-C is the default one (glibc defines the flag as unsigned).
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool Interrupted() {
    return g_interrupted;
}

bool PrepareStandardOutput(int& error) {
    // A reader that has gone (| head -1) is an output failure with its
    // message, not the end by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // A closed descriptor 1 would be taken by the first socket or file
    // opened, and the reports written into it.
    if (fcntl(STDOUT_FILENO, F_GETFD) == -1) {
        error = errno;
        return false;
    }
    return true;
}

bool WriteStandardOutput(const char* data, std::size_t size, int& error) {
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR)
            continue; // Ctrl-C while a full pipe waits for its reader
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool StandardOutputGone() {
    // With no events asked for, only POLLERR and the like come back: for a
    // pipe, that its reader has closed it.
    pollfd p{STDOUT_FILENO, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

std::string LibraryVersion(std::string* file) {
    // The shared object's file name carries its full version.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetSysDescr), &info) == 0 || info.dli_fname == nullptr)
        return "unknown";
    char resolved[PATH_MAX];
    const std::string path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    if (file != nullptr)
        *file = path;
    const std::size_t at = path.rfind(".so.");
    return at == std::string::npos ? "unknown" : path.substr(at + 4);
}

} // namespace zephran_tool
