// What SNMPv3 learns about devices, kept for the process: each device's
// engine (ID, boots, time) with the keys localised to it, and the keys from
// passphrases. The one mutable state of the library that outlives a call:
// bounded (the least recently used entry leaves first), locked for a copy in
// or out only, never across a wait, so that a call nested in another on the
// same thread (a window procedure run while a call waits) cannot deadlock.
// A key leaves no copy behind: an entry that leaves or is replaced is wiped,
// and the cache's memory is taken once and wiped when it is given back.
#ifndef ZEPHRAN_SNMP_ENGINE_CACHE_H
#define ZEPHRAN_SNMP_ENGINE_CACHE_H

#include "snmp/device_address.h"
#include "snmp/snmp_v3_codec.h"
#include "snmp/usm_keys.h"
#include "zephran/zephran.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zephran {

// Devices remembered; a sweep of a large block replaces them instead of
// growing the cache.
inline constexpr std::size_t kEngineCacheCapacity = ZEPHRAN_SNMPV3_DEVICES_KEPT;
// Keys from passphrases remembered (a process uses one or two).
inline constexpr std::size_t kPassphraseKeyCapacity = 8;
// What identifies the secrets that keys were made from: an HMAC-SHA-256.
inline constexpr std::size_t kSecretTagLength = 32;

using EngineClock = std::chrono::steady_clock;

struct SecretTag {
    std::uint8_t octets[kSecretTagLength] = {};
    bool operator==(const SecretTag&) const = default;
};

struct EngineRecord {
    EngineParameters engine;
    EngineClock::time_point learnt{}; // when engine.time was the engine's time
    bool synchronised = false;        // the time came in an authenticated message
    SecretTag keys_tag;               // the secrets auth_key and priv_key are made from
    UsmKey auth_key;
    UsmKey priv_key;
};

// An allocator whose memory is wiped before it is given back, so that what a
// vector held does not outlive it in a freed buffer.
template <typename T> struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <typename U> WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        WipeSecret(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <typename U> bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// The engine's time now, as far as we know: its time when learnt, plus the
// seconds since (RFC 3414 2.3), held below the end of its range.
std::uint32_t EstimatedEngineTime(const EngineRecord& record, EngineClock::time_point now);

class EngineCache {
public:
    explicit EngineCache(std::size_t capacity = kEngineCacheCapacity,
                         std::size_t key_capacity = kPassphraseKeyCapacity);
    ~EngineCache();
    EngineCache(const EngineCache&) = delete;
    EngineCache& operator=(const EngineCache&) = delete;

    // A copy of what is known of the device (address and port), or false.
    bool Find(const DeviceSocketAddress& device, EngineRecord& record);
    // Remembers `record` for the device, the least recently used device
    // leaving when the cache is full. A new engine or new boots start a new
    // run of salts.
    void Store(const DeviceSocketAddress& device, const EngineRecord& record);
    void Forget(const DeviceSocketAddress& device);
    // The next AES salt for the device's engine, never the same twice while
    // the device is remembered; false when the device is not.
    bool TakeSalt(const DeviceSocketAddress& device, std::uint64_t& salt);

    // The key from a passphrase, by the tag of protocol and passphrase.
    bool FindPassphraseKey(const SecretTag& tag, UsmKey& key);
    void StorePassphraseKey(const SecretTag& tag, const UsmKey& key);

    // The tag the cache knows a secret by: its HMAC-SHA-256 under a random
    // key of the cache's own, drawn at the first use and never shown, so
    // that a tag seen alone allows no guess of the secret. false while the
    // random source or the cryptography fails.
    bool Tag(const std::uint8_t* octets, std::size_t count, SecretTag& tag);

    std::size_t size();

private:
    struct Device {
        DeviceSocketAddress address;
        EngineRecord record;
        std::uint64_t next_salt = 0;
        std::uint64_t used = 0;
    };
    struct PassphraseKey {
        SecretTag tag;
        UsmKey key;
        std::uint64_t used = 0;
    };
    Device* Locate(const DeviceSocketAddress& device);
    Device* NewDevice();
    PassphraseKey* NewPassphraseKey();

    std::mutex mutex_;
    std::size_t capacity_;
    std::size_t key_capacity_;
    std::uint64_t clock_ = 0; // use order, for the least recently used
    // Reserved whole at the first store: an entry is never moved by growth.
    std::vector<Device, WipingAllocator<Device>> devices_;
    std::vector<PassphraseKey, WipingAllocator<PassphraseKey>> keys_;
    std::uint8_t tag_key_[kSecretTagLength] = {};
    bool tag_key_drawn_ = false;
};

// The process's cache.
EngineCache& TheEngineCache();

} // namespace zephran

#endif
