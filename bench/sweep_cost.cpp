// What a sweep costs per silent target: the sweeping process's CPU time
// (user + system) beside onesixtyone's on the same block, the library's own
// memory (counted by this program's allocator, the caller's address texts
// and result records left out) and the zephran tool's peak resident memory
// per target (sweepcost.tool_peak, octets per target) beside a run of two
// targets (sweepcost.tool_base, octets in all).
// Rounds are interleaved; prints "result KEY UNIT VALUE..." lines, one value
// per round, for bench/report.py.
//
//   zephran_sweep_cost ZEPHRAN_TOOL ROUNDS RATE [NAME=]BLOCK...
//
// Each BLOCK (A.B.C.D/N) must be silent: addresses nobody answers on. Its
// figures' keys end in NAME, else in the block's prefix length.
#include "rounds.h"
#include "zephran/zephran.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Every allocation of the process, counted: octets live now and the most
// live at once since the last reset.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// Each block carries its size in front, so that a delete knows what it frees.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Counted(std::size_t n) {
    void* block = std::malloc(n + kHeader);
    if (block == nullptr)
        return nullptr;
    *static_cast<std::size_t*>(block) = n;
    const std::size_t now = g_live.fetch_add(n) + n;
    std::size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void Uncounted(void* p) {
    if (p == nullptr)
        return;
    void* block = static_cast<char*>(p) - kHeader;
    g_live.fetch_sub(*static_cast<std::size_t*>(block));
    std::free(block);
}

} // namespace

void* operator new(std::size_t n) {
    if (void* p = Counted(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return Counted(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return Counted(n);
}
void operator delete(void* p) noexcept {
    Uncounted(p);
}
void operator delete[](void* p) noexcept {
    Uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Uncounted(p);
}

namespace {

using namespace zephran_bench;

// The highest --rate the tool takes.
constexpr std::uint32_t kToolMostRate = 100000;
// The largest block the tool takes as one operand.
constexpr unsigned kToolWidestPrefix = 16;

double CpuSeconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The addresses of a block but its network and broadcast addresses.
std::vector<std::string> BlockAddresses(const std::string& block) {
    unsigned a, b, c, d, prefix;
    if (std::sscanf(block.c_str(), "%u.%u.%u.%u/%u", &a, &b, &c, &d, &prefix) != 5 || prefix < 12 ||
        prefix > 30)
        Fail("not a block from /12 to /30: " + block);
    const std::uint32_t size = 1u << (32 - prefix);
    const std::uint32_t network = ((a << 24) | (b << 16) | (c << 8) | d) & ~(size - 1);
    std::vector<std::string> out;
    out.reserve(size - 2);
    for (std::uint32_t i = 1; i + 1 < size; ++i) {
        const std::uint32_t x = network + i;
        out.push_back(std::to_string(x >> 24) + "." + std::to_string((x >> 16) & 0xFF) + "." +
                      std::to_string((x >> 8) & 0xFF) + "." + std::to_string(x & 0xFF));
    }
    return out;
}

// The block as the tool takes it: itself, or its /16s when larger (each
// leaves out its own network and broadcast addresses, two more per /16).
std::vector<std::string> ToolBlocks(const std::string& block) {
    unsigned a, b, c, d, prefix;
    if (std::sscanf(block.c_str(), "%u.%u.%u.%u/%u", &a, &b, &c, &d, &prefix) != 5 ||
        prefix >= kToolWidestPrefix)
        return {block};
    std::vector<std::string> out;
    const unsigned first = b & ~((1u << (kToolWidestPrefix - prefix)) - 1);
    for (unsigned k = 0; k < (1u << (kToolWidestPrefix - prefix)); ++k)
        out.push_back(std::to_string(a) + "." + std::to_string(first + k) + ".0.0/16");
    return out;
}

// One sweep of the block: CPU microseconds and octets of the library's
// memory at its most, per target.
void SweepOnce(const std::vector<std::string>& texts, std::uint32_t rate, double& cpu_us,
               double& octets) {
    std::vector<const char*> addresses;
    addresses.reserve(texts.size());
    for (const std::string& t : texts)
        addresses.push_back(t.c_str());
    std::vector<ZephranSweepResult> results(texts.size());
    const auto n = static_cast<std::uint32_t>(texts.size());
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const std::size_t base = g_live.load();
    g_peak.store(base);
    const int answered =
        SweepSysDescr(addresses.data(), n, rate, 200, 0, results.data(), nullptr, 0);
    getrusage(RUSAGE_SELF, &after);
    if (answered != 0)
        Fail("a target of the silent block answered");
    for (const ZephranSweepResult& r : results) {
        if (r.reason != ZEPHRAN_QUERY_TIMEOUT || r.requests_sent != 1)
            Fail("a silent target was not asked once and timed out (reason " +
                 std::to_string(r.reason) + ")");
    }
    cpu_us = (CpuSeconds(after) - CpuSeconds(before)) * 1e6 / n;
    octets = static_cast<double>(g_peak.load() - base) / n;
}

// Runs a program to its end, its output discarded; its CPU seconds and its
// peak resident memory in KiB. An exit status of 2 (a usage error) or 127
// (not found) stops the benchmark.
void RunChild(const std::vector<std::string>& argv, double& cpu_s, double& peak_kib) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0)
        Fail("fork");
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 2 ||
        WEXITSTATUS(status) == 127)
        Fail("cannot run " + argv[0]);
    cpu_s = CpuSeconds(usage);
    peak_kib = static_cast<double>(usage.ru_maxrss);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5)
        Fail("usage: zephran_sweep_cost ZEPHRAN_TOOL ROUNDS RATE BLOCK...");
    const std::string tool = argv[1];
    const int rounds = std::atoi(argv[2]);
    const auto rate = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    setenv("ZEPHRAN_SNMP_COMMUNITY", "public", 1);
    char communities[] = "/tmp/zephran-sweep-cost-XXXXXX";
    const int fd = mkstemp(communities);
    if (fd < 0 || write(fd, "public\n", 7) != 7)
        Fail("cannot write the community file");
    close(fd);
    // The tool's memory with next to no targets: what every run takes.
    std::vector<double> base_kib;
    for (int r = 0; r < rounds; ++r) {
        double cpu = 0, kib = 0;
        RunChild({tool, "report", "--csv", "--timeout", "0.2", "127.63.0.0/30"}, cpu, kib);
        base_kib.push_back(kib * 1024);
    }
    Emit("sweepcost.tool_base", "octets", base_kib);
    for (int b = 4; b < argc; ++b) {
        // NAME=BLOCK names the figures; a bare block goes by its prefix length.
        std::string block = argv[b];
        std::string prefix = block.substr(block.find('/') + 1);
        if (const std::size_t named = block.find('='); named != std::string::npos) {
            prefix = block.substr(0, named);
            block = block.substr(named + 1);
        }
        const std::vector<std::string> texts = BlockAddresses(block);
        const double n = static_cast<double>(texts.size());
        const std::size_t parts = ToolBlocks(block).size();
        const double tool_n = parts > 1 ? static_cast<double>(parts) * 65534 : n;
        std::vector<double> cpu, memory, peer, tool_kib, tool_cpu;
        for (int r = 0; r < rounds; ++r) {
            double c = 0, m = 0, s = 0, k = 0;
            // Alternating which goes first, so that drift falls on both.
            if (r % 2 == 0)
                SweepOnce(texts, rate, c, m);
            // onesixtyone takes at most a /16 (65,536 hosts): a larger
            // block is its /16s one after the other, their CPU added.
            s = 0;
            for (const std::string& part : ToolBlocks(block)) {
                double part_cpu = 0;
                RunChild({"onesixtyone", "-w", "0", "-c", communities, part}, part_cpu, k);
                s += part_cpu;
            }
            if (r % 2 != 0)
                SweepOnce(texts, rate, c, m);
            cpu.push_back(c);
            memory.push_back(m);
            peer.push_back(s * 1e6 / tool_n);
            std::vector<std::string> run = {
                tool,
                "report",
                "--csv",
                "--timeout",
                "0.2",
                "--rate",
                std::to_string(std::min<std::uint32_t>(rate, kToolMostRate))};
            for (const std::string& part : ToolBlocks(block))
                run.push_back(part);
            RunChild(run, s, k);
            tool_kib.push_back(k * 1024 / tool_n);
            tool_cpu.push_back(s * 1e6 / tool_n);
        }
        Emit("sweepcost.targets." + prefix, "targets", {n});
        Emit("sweepcost.library_cpu." + prefix, "us", cpu);
        Emit("sweepcost.onesixtyone_cpu." + prefix, "us", peer);
        Emit("sweepcost.library_memory." + prefix, "octets", memory);
        Emit("sweepcost.tool_cpu." + prefix, "us", tool_cpu);
        Emit("sweepcost.tool_peak." + prefix, "octets", tool_kib);
    }
    unlink(communities);
    return 0;
}
