// A minimal SNMP peer on a loopback address of the test's own, port 161: it
// logs the community of each request and answers sysDescr.0 GetRequests with
// a fixed GetResponse (or stays silent). Winsock on its own thread.
#ifndef ZEPHRAN_TESTS_WINDOWS_LOOPBACK_AGENT_H
#define ZEPHRAN_TESTS_WINDOWS_LOOPBACK_AGENT_H

#include "support/ber_builder.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zephran_test {

// Where the tests' agent listens. Under Wine only a bind to 127.0.0.1 is
// kept as asked (see CMakeLists.txt); the suite runs in a private network
// namespace, so no agent of the system's can hold it.
inline constexpr char kAgentAddress[] = "127.0.0.1";
// Source of the stray datagram; a native sender needs no set-up for it.
inline constexpr char kStrayAddress[] = "127.0.77.5";

// The GetResponse for sysDescr.0 carrying `text`, request-id 17 in four
// octets.
inline Octets SysDescrResponse(const std::string& community, const std::string& text) {
    return SysDescrAnswer(text, community).Build();
}

inline sockaddr_in Loopback(const char* address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr(address);
    return a;
}

// Winsock for the test program itself, independent of the library's.
class WinsockSession {
public:
    WinsockSession() { ok_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
    ~WinsockSession() {
        if (ok_)
            WSACleanup();
    }
    bool ok() const { return ok_; }

private:
    WSADATA data_{};
    bool ok_ = false;
};

class LoopbackAgent {
public:
    static constexpr DWORD kBindPatienceMs = 60000;
    static constexpr DWORD kBindRetryMs = 100;

    struct Behaviour {
        bool silent = false;
        std::string text = "Test printer";

        static Behaviour Silent() {
            Behaviour b;
            b.silent = true;
            return b;
        }
        // When set, a valid-looking answer with other text reaches the
        // requester first, from this address.
        const char* stray_from = nullptr;

        static Behaviour Answering(std::string text, const char* stray_from = nullptr) {
            Behaviour b;
            b.text = std::move(text);
            b.stray_from = stray_from;
            return b;
        }

        // When set, the first request starts a stream of datagrams from this
        // address to the requester, lasting flood_ms; no answer is sent.
        const char* flood_from = nullptr;
        int flood_ms = 0;

        static Behaviour SilentUnderFlood(const char* flood_from, int flood_ms) {
            Behaviour b = Silent();
            b.flood_from = flood_from;
            b.flood_ms = flood_ms;
            return b;
        }
    };

    LoopbackAgent(const char* address, Behaviour behaviour)
        : address_(address), behaviour_(std::move(behaviour)) {
        // Under Wine this agent holds port 161 on all of loopback, so it must
        // wait while another test program's agent (a CTest fixture's snmpd
        // among them) holds the port on any loopback address.
        const sockaddr_in local = Loopback(address, 161);
        for (DWORD waited = 0;; waited += kBindRetryMs) {
            socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
            bound_ = socket_ != INVALID_SOCKET &&
                     bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
            if (bound_)
                break;
            bind_error_ = WSAGetLastError();
            if (socket_ != INVALID_SOCKET)
                closesocket(socket_);
            socket_ = INVALID_SOCKET;
            if (bind_error_ != WSAEADDRINUSE || waited >= kBindPatienceMs)
                break;
            Sleep(kBindRetryMs);
        }
        if (bound_)
            thread_ = std::thread([this] { Serve(); });
    }

    ~LoopbackAgent() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (socket_ != INVALID_SOCKET)
            closesocket(socket_);
    }

    bool bound() const { return bound_; }
    // Why the agent could not take its address, for the failure message.
    int bind_error() const { return bind_error_; }
    int strays_sent() const { return strays_sent_; }
    bool flood_began() const { return flood_began_; }
    // Datagrams the flood sent, once it has ended; -1 before.
    long flood_sent() const { return flood_sent_; }

    std::vector<std::string> Communities() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return communities_;
    }

private:
    void Serve() {
        while (!stop_) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket_, &readable);
            timeval wait{0, 50 * 1000};
            if (select(0, &readable, nullptr, nullptr, &wait) <= 0)
                continue;
            std::uint8_t request[512];
            sockaddr_in from{};
            int from_length = sizeof from;
            const int n = recvfrom(socket_, reinterpret_cast<char*>(request), sizeof request, 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_length);
            if (behaviour_.flood_from != nullptr &&
                from.sin_addr.s_addr == inet_addr(behaviour_.flood_from) && n > 12 &&
                std::memcmp(request, "flood ended ", 12) == 0) {
                flood_sent_ = std::atol(std::string(reinterpret_cast<char*>(request) + 12,
                                                    static_cast<std::size_t>(n) - 12)
                                            .c_str());
                continue;
            }
            if (n < 13)
                continue;
            // The community's length in the short form or as 81 xx; the
            // message's, with a long community, as 81 xx or 82 xx xx.
            std::size_t at = request[1] == 0x82 ? 4 : request[1] == 0x81 ? 3 : 2;
            at += 3; // 02 01 00
            if (request[at] != 0x04)
                continue;
            std::size_t length = request[at + 1];
            at += 2;
            if (length == 0x81) {
                length = request[at];
                ++at;
            }
            if (at + length > static_cast<std::size_t>(n))
                continue;
            const std::string community(reinterpret_cast<const char*>(request + at), length);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                communities_.push_back(community);
            }
            if (behaviour_.flood_from != nullptr && !flood_began_)
                StartFlood(from);
            if (behaviour_.silent)
                continue;
            if (behaviour_.stray_from != nullptr)
                SendStray(from, community);
            // The request's own community, so that any configured one is
            // accepted.
            const Octets answer = SysDescrResponse(community, behaviour_.text);
            sendto(socket_, reinterpret_cast<const char*>(answer.data()),
                   static_cast<int>(answer.size()), 0, reinterpret_cast<const sockaddr*>(&from),
                   from_length);
        }
    }

    // Wine sends from whatever address the route gives, whatever a socket is
    // bound to, so the stray goes out from a native program (Wine starts Unix
    // programs too, but gives no handle to wait on). The program reports back
    // with a datagram once the stray is on its way.
    void SendStray(const sockaddr_in& to, const std::string& community) {
        static const char hex[] = "0123456789abcdef";
        std::string payload;
        for (std::uint8_t octet : SysDescrResponse(community, "stray answer")) {
            payload += hex[octet >> 4];
            payload += hex[octet & 0x0F];
        }
        const std::string command = std::string(ZEPHRAN_SEND_STRAY_SCRIPT) + " " +
                                    behaviour_.stray_from + " " + inet_ntoa(to.sin_addr) + " " +
                                    std::to_string(ntohs(to.sin_port)) + " " + payload + " " +
                                    address_;
        if (RunNative(command, "stray sent", behaviour_.stray_from))
            ++strays_sent_;
    }

    void StartFlood(const sockaddr_in& to) {
        const std::string command = std::string(ZEPHRAN_SEND_FLOOD_SCRIPT) + " " +
                                    behaviour_.flood_from + " " + inet_ntoa(to.sin_addr) + " " +
                                    std::to_string(ntohs(to.sin_port)) + " " +
                                    std::to_string(behaviour_.flood_ms) + " " + address_;
        flood_began_ = RunNative(command, "flood began", behaviour_.flood_from);
    }

    // Starts a Python script natively and waits up to four seconds for the
    // datagram `note` that it sends from `from` once it is under way.
    bool RunNative(const std::string& script_and_arguments, const char* note, const char* from) {
        std::string command = std::string(ZEPHRAN_PYTHON) + " " + script_and_arguments;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process))
            return false;
        if (process.hThread != nullptr)
            CloseHandle(process.hThread);
        if (process.hProcess != nullptr)
            CloseHandle(process.hProcess);
        const unsigned long sender = inet_addr(from);
        const std::size_t note_length = std::strlen(note);
        for (int waited = 0; waited < 40 && !stop_; ++waited) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket_, &readable);
            timeval wait{0, 100 * 1000};
            if (select(0, &readable, nullptr, nullptr, &wait) <= 0)
                continue;
            char received[32];
            sockaddr_in source{};
            int source_length = sizeof source;
            const int n = recvfrom(socket_, received, sizeof received, 0,
                                   reinterpret_cast<sockaddr*>(&source), &source_length);
            if (n == static_cast<int>(note_length) &&
                std::memcmp(received, note, note_length) == 0 && source.sin_addr.s_addr == sender)
                return true;
        }
        return false;
    }

    std::string address_;
    Behaviour behaviour_;
    SOCKET socket_ = INVALID_SOCKET;
    bool bound_ = false;
    int bind_error_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> strays_sent_{0};
    std::atomic<bool> flood_began_{false};
    std::atomic<long> flood_sent_{-1};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> communities_;
};

} // namespace zephran_test

#endif
