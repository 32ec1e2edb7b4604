// Sweep sockets on Windows: Winsock sockets signalling events, and a wait
// that dispatches the calling thread's messages as every other call's does.
// Interfaces come from GetAdaptersAddresses, loaded only when one is named.
#include "sweep/sweep.h"
#include "snmp/socket_address.h"

#include <iphlpapi.h>
#include <mstcpip.h>
#include <windows.h>

#include <atomic>
#include <cstring>

namespace zephran {

// A wait lasts whole clock ticks (15.6 ms unless some program asked for
// finer), so a send may fall a tick behind and still be made up.
const SweepClock::duration kSweepPaceSlack = std::chrono::milliseconds(16);

namespace {

static_assert(static_cast<std::intptr_t>(INVALID_SOCKET) == kNoSweepSocket);

SOCKET AsSocket(std::intptr_t s) {
    return static_cast<SOCKET>(s);
}

// Room for the adapters' list: it grows with the machine's interfaces, and
// one retry with the size the system asks for is taken.
constexpr ULONG kAdapterListSize = 64 * 1024;
constexpr char kIpHelperDll[] = "\\iphlpapi.dll";

// Not in every SDK's headers; the value is Windows' own.
#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

// What CapSweepBuffers set: 0, no cap of our own.
std::atomic<int> g_buffer_cap{0};

} // namespace

void CapSweepBuffers(int octets) {
    g_buffer_cap.store(octets > 0 ? octets : 0, std::memory_order_relaxed);
}

SweepSockets::~SweepSockets() {
    for (std::size_t i = 0; i < kFamilies; ++i) {
        if (socket_[i] != kNoSweepSocket)
            closesocket(AsSocket(socket_[i]));
        if (event_[i] != 0)
            WSACloseEvent(reinterpret_cast<WSAEVENT>(event_[i]));
    }
    // Kept for the caller's own loop, not swallowed by ours.
    if (quit_seen_)
        PostQuitMessage(quit_code_);
}

bool SweepSockets::Open(DeviceFamily family) {
    const std::size_t i = Index(family);
    if (socket_[i] != kNoSweepSocket)
        return true;
    const int af = family == DeviceFamily::kIpv6 ? AF_INET6 : AF_INET;
    const SOCKET s = socket(af, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET)
        return false;
    if (family == DeviceFamily::kIpv6) {
        const DWORD off = 0;
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off);
    } else if (broadcast_) {
        const BOOL on = TRUE;
        if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                       sizeof on) != 0) {
            closesocket(s);
            return false;
        }
    }
    // A silent target's "port unreachable" would otherwise end the next
    // receive with WSAECONNRESET.
    BOOL report = FALSE;
    DWORD unused = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &unused, nullptr, nullptr);
    // Every target's answers come to this one socket, and each request to
    // an unresolved neighbour holds its room until resolution gives up.
    const int cap = g_buffer_cap.load(std::memory_order_relaxed);
    const int size = cap > 0 && cap < kSweepBufferOctets ? cap : kSweepBufferOctets;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size);
    sockaddr_storage local{};
    int local_length = 0;
    if (af == AF_INET6) {
        auto& six = reinterpret_cast<sockaddr_in6&>(local);
        six.sin6_family = AF_INET6;
        local_length = sizeof six;
    } else {
        auto& four = reinterpret_cast<sockaddr_in&>(local);
        four.sin_family = AF_INET;
        local_length = sizeof four;
    }
    const WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT ||
        bind(s, reinterpret_cast<const sockaddr*>(&local), local_length) == SOCKET_ERROR ||
        WSAEventSelect(s, event, FD_READ | FD_WRITE) == SOCKET_ERROR) {
        if (event != WSA_INVALID_EVENT)
            WSACloseEvent(event);
        closesocket(s);
        return false;
    }
    socket_[i] = static_cast<std::intptr_t>(s);
    event_[i] = reinterpret_cast<std::intptr_t>(event);
    return true;
}

SweepSend SweepSockets::Send(const DeviceSocketAddress& to, const std::uint8_t* octets,
                             std::size_t count) {
    const std::intptr_t s = socket_[Index(to.family)];
    if (s == kNoSweepSocket)
        return SweepSend::kFailed;
    sockaddr_storage address;
    const int length = ToSocketAddress(to, address);
    const int sent =
        sendto(AsSocket(s), reinterpret_cast<const char*>(octets), static_cast<int>(count), 0,
               reinterpret_cast<const sockaddr*>(&address), length);
    if (sent == static_cast<int>(count))
        return SweepSend::kSent;
    const int error = sent == SOCKET_ERROR ? WSAGetLastError() : 0;
    if (error == WSAEWOULDBLOCK)
        return SweepSend::kBusy;
    return error == WSAENOBUFS ? SweepSend::kNoRoom : SweepSend::kFailed;
}

SweepReceive SweepSockets::Receive(SweepDatagram& datagram) {
    for (const std::intptr_t s : socket_) {
        if (s == kNoSweepSocket)
            continue;
        sockaddr_storage from{};
        int from_length = sizeof from;
        const int n = recvfrom(AsSocket(s), reinterpret_cast<char*>(datagram.octets),
                               static_cast<int>(kMaxResponseLength), 0,
                               reinterpret_cast<sockaddr*>(&from), &from_length);
        bool oversize = false;
        if (n == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK)
                continue;
            // A datagram longer than the buffer is taken off the queue with
            // its sender filled in.
            if (error != WSAEMSGSIZE)
                return SweepReceive::kSkipped;
            oversize = true;
        }
        if (!FromSocketAddress(reinterpret_cast<const sockaddr*>(&from), from_length,
                               datagram.from))
            return SweepReceive::kSkipped;
        // Winsock tells only that it was too long: any size above the limit.
        datagram.size = oversize ? kMaxResponseLength + 1 : static_cast<std::size_t>(n);
        return SweepReceive::kDatagram;
    }
    return SweepReceive::kNothing;
}

void SweepSockets::Wait(SweepClock::time_point deadline, bool for_send) {
    (void)for_send; // every socket signals both; the engine tries again either way
    WSAEVENT events[kFamilies];
    DWORD n = 0;
    for (const std::intptr_t e : event_) {
        if (e != 0)
            events[n++] = reinterpret_cast<WSAEVENT>(e);
    }
    for (bool first = true;; first = false) {
        // The messages first, even when the time is already up: a sweep that
        // runs behind its pace must not starve the caller's windows.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit_seen_ = true;
                quit_code_ = static_cast<int>(msg.wParam);
            } else {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            if (SweepClock::now() >= deadline)
                return;
        }
        const auto left = deadline - SweepClock::now();
        if (left <= SweepClock::duration::zero() || !first)
            return;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        const DWORD woken = MsgWaitForMultipleObjectsEx(
            n, n > 0 ? events : nullptr, static_cast<DWORD>(ms), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        for (DWORD i = 0; i < n; ++i)
            WSAResetEvent(events[i]);
        // Messages woke us: dispatch them and let the engine look again.
        if (woken != WAIT_OBJECT_0 + n)
            return;
    }
}

std::size_t InterfaceBroadcastAddresses(const char* name, DeviceSocketAddress* out,
                                        std::size_t capacity) {
    if (name == nullptr || *name == '\0')
        return 0;
    // From the system folder by its full path, and only now: the module's
    // imports stay the few every Windows has loaded anyway.
    char path[MAX_PATH];
    const UINT folder = GetSystemDirectoryA(path, MAX_PATH);
    if (folder == 0 || folder + sizeof kIpHelperDll > MAX_PATH)
        return 0;
    std::memcpy(path + folder, kIpHelperDll, sizeof kIpHelperDll);
    const HMODULE helper = LoadLibraryA(path);
    if (helper == nullptr)
        return 0;
    using GetAdaptersAddressesFn =
        ULONG(WINAPI*)(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG);
    const auto get = reinterpret_cast<GetAdaptersAddressesFn>(
        reinterpret_cast<void*>(GetProcAddress(helper, "GetAdaptersAddresses")));
    std::size_t found = 0;
    ULONG size = kAdapterListSize;
    void* list = nullptr;
    for (int attempt = 0; get != nullptr && attempt < 2; ++attempt) {
        list = HeapAlloc(GetProcessHeap(), 0, size);
        if (list == nullptr)
            break;
        const ULONG status =
            get(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                nullptr, static_cast<PIP_ADAPTER_ADDRESSES>(list), &size);
        if (status == ERROR_SUCCESS)
            break;
        HeapFree(GetProcessHeap(), 0, list);
        list = nullptr;
        if (status != ERROR_BUFFER_OVERFLOW)
            break;
    }
    if (list != nullptr) {
        // An interface is named as Windows names its adapter (the GUID
        // text) or as its friendly name shows it in ANSI.
        for (auto* a = static_cast<PIP_ADAPTER_ADDRESSES>(list); a != nullptr; a = a->Next) {
            char friendly[256] = {};
            if (a->FriendlyName != nullptr)
                WideCharToMultiByte(CP_ACP, 0, a->FriendlyName, -1, friendly, sizeof friendly - 1,
                                    nullptr, nullptr);
            if ((a->AdapterName == nullptr || std::strcmp(a->AdapterName, name) != 0) &&
                std::strcmp(friendly, name) != 0)
                continue;
            for (auto* u = a->FirstUnicastAddress; u != nullptr && found < capacity; u = u->Next) {
                // The prefix length came with Vista; NT 5.x hands out the
                // shorter entry without it (its Length says which).
                if (u->Length < sizeof(IP_ADAPTER_UNICAST_ADDRESS_LH))
                    continue;
                const auto* entry = reinterpret_cast<const IP_ADAPTER_UNICAST_ADDRESS_LH*>(u);
                const sockaddr* sa = entry->Address.lpSockaddr;
                if (sa == nullptr || sa->sa_family != AF_INET || entry->OnLinkPrefixLength >= 31)
                    continue;
                sockaddr_in four;
                std::memcpy(&four, sa, sizeof four);
                const ULONG host_bits = 0xFFFFFFFFu >> entry->OnLinkPrefixLength;
                four.sin_addr.s_addr |= htonl(host_bits);
                DeviceSocketAddress address;
                if (FromSocketAddress(reinterpret_cast<const sockaddr*>(&four), sizeof four,
                                      address))
                    out[found++] = address;
            }
        }
        HeapFree(GetProcessHeap(), 0, list);
    }
    FreeLibrary(helper);
    return found;
}

std::size_t InterfaceNetworks(Ipv4Network* out, std::size_t capacity) {
    // SIO_GET_INTERFACE_LIST: every Winsock 2 has it, XP's too, and it
    // gives each address with its mask.
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return 0;
    constexpr DWORD kListSize = kMaxInterfaceNetworks * sizeof(INTERFACE_INFO);
    auto* list = static_cast<INTERFACE_INFO*>(HeapAlloc(GetProcessHeap(), 0, kListSize));
    DWORD bytes = 0;
    const int got = list == nullptr ? SOCKET_ERROR
                                    : WSAIoctl(s, SIO_GET_INTERFACE_LIST, nullptr, 0, list,
                                               kListSize, &bytes, nullptr, nullptr);
    closesocket(s);
    std::size_t found = 0;
    const std::size_t listed = got == 0 ? bytes / sizeof(INTERFACE_INFO) : 0;
    for (std::size_t i = 0; i < listed && found < capacity; ++i) {
        const INTERFACE_INFO& info = list[i];
        if ((info.iiFlags & IFF_UP) == 0 || info.iiAddress.Address.sa_family != AF_INET)
            continue;
        out[found++] = Ipv4Network{ntohl(info.iiAddress.AddressIn.sin_addr.s_addr),
                                   ntohl(info.iiNetmask.AddressIn.sin_addr.s_addr)};
    }
    if (list != nullptr)
        HeapFree(GetProcessHeap(), 0, list);
    return found;
}

} // namespace zephran
