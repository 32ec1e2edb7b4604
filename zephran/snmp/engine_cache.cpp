/*
 * Keeps two bounded lists that are searched from the front: devices with their engine record and
 * salt run, and passphrase keys by tag. The methods that callers use hold mutex_ for their whole
 * body and copy values in or out, so no pointer into a vector outlives the lock. Both lists are
 * stamped from clock_, and the smallest stamp marks the entry to replace. Find and TakeSalt
 * succeed only after Store has remembered the device, and Forget ends that.
 */
#include "snmp/engine_cache.h"
#include "snmp/usm_crypto.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zephran {

namespace {

// Compares all sixteen octets even for IPv4, so the twelve unused ones must be equal too; they are
// zero by default. Unlike the check on arriving datagrams, the port counts here.
bool SameDevice(const DeviceSocketAddress& a, const DeviceSocketAddress& b) {
    return a.family == b.family && a.port == b.port && a.scope_id == b.scope_id &&
           std::memcmp(a.octets, b.octets, sizeof a.octets) == 0;
}

// The lengths are compared first, so memcmp reads no further than both IDs go. The engine time is
// left out because it moves on while the engine stays the same.
bool SameEngine(const EngineParameters& a, const EngineParameters& b) {
    return a.id_length == b.id_length && std::memcmp(a.id, b.id, a.id_length) == 0 &&
           a.boots == b.boots;
}

// A salt run's start: unpredictable, so that another process (or this one,
// after the device was forgotten) does not repeat it. A clock-based start
// stands in only where the random source failed; the cryptography then fails
// as well and nothing is encrypted with it.
std::uint64_t FreshSalt() {
    std::uint8_t octets[8] = {};
    std::uint64_t salt = 0;
    if (!RandomOctets(octets, sizeof octets))
        return static_cast<std::uint64_t>(EngineClock::now().time_since_epoch().count());
    for (std::uint8_t o : octets)
        salt = (salt << 8) | o;
    return salt;
}

} // namespace

// Whole seconds are added: time 100 learnt 25.9 s ago gives 125. The sum is made in 64 bits so
// that it cannot wrap before it is capped, and a `now` earlier than `learnt` adds nothing.
std::uint32_t EstimatedEngineTime(const EngineRecord& record, EngineClock::time_point now) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - record.learnt);
    const std::uint64_t seconds =
        elapsed.count() > 0 ? static_cast<std::uint64_t>(elapsed.count()) : 0;
    const std::uint64_t time = std::uint64_t{record.engine.time} + seconds;
    return time < kMaxEngineBoots ? static_cast<std::uint32_t>(time) : kMaxEngineBoots;
}

// A capacity of 0 becomes 1, so there is always an entry to fill or replace.
EngineCache::EngineCache(std::size_t capacity, std::size_t key_capacity)
    : capacity_(capacity > 0 ? capacity : 1), key_capacity_(key_capacity > 0 ? key_capacity : 1) {}

// Returns a slot that may still hold the replaced device's data, so Store must set its address,
// salt, record and stamp. The caller holds mutex_.
EngineCache::Device* EngineCache::NewDevice() {
    if (devices_.size() < capacity_) {
        try {
            return &devices_.emplace_back();
        } catch (const std::bad_alloc&) {
            // the least recently used one makes room instead
        }
    }
    if (devices_.empty())
        return nullptr;
    return &*std::min_element(devices_.begin(), devices_.end(),
                              [](const Device& a, const Device& b) { return a.used < b.used; });
}

// Takes no lock itself: its callers already hold mutex_, which is not recursive. The pointer is
// good only until devices_ changes.
EngineCache::Device* EngineCache::Locate(const DeviceSocketAddress& device) {
    for (Device& d : devices_) {
        if (SameDevice(d.address, device))
            return &d;
    }
    return nullptr;
}

bool EngineCache::Find(const DeviceSocketAddress& device, EngineRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    Device* d = Locate(device);
    if (d == nullptr)
        return false;
    d->used = ++clock_;
    record = d->record;
    return true;
}

void EngineCache::Store(const DeviceSocketAddress& device, const EngineRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    Device* d = Locate(device);
    if (d == nullptr) {
        d = NewDevice();
        if (d == nullptr)
            return; // nothing is remembered: the next call discovers again
        d->address = device;
        d->next_salt = FreshSalt();
    } else if (!SameEngine(d->record.engine, record.engine)) {
        d->next_salt = FreshSalt();
    }
    d->record = record;
    d->used = ++clock_;
}

void EngineCache::Forget(const DeviceSocketAddress& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                  [&](const Device& d) { return SameDevice(d.address, device); }),
                   devices_.end());
}

bool EngineCache::TakeSalt(const DeviceSocketAddress& device, std::uint64_t& salt) {
    std::lock_guard<std::mutex> lock(mutex_);
    Device* d = Locate(device);
    if (d == nullptr)
        return false;
    // Reading and advancing under one lock gives two threads different salts: with 7 stored, one
    // gets 7 and the next 8. The use stamp is not renewed here.
    salt = d->next_salt++;
    return true;
}

bool EngineCache::FindPassphraseKey(const SecretTag& tag, UsmKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (PassphraseKey& k : keys_) {
        if (k.tag == tag) {
            k.used = ++clock_;
            key = k.key;
            return true;
        }
    }
    return false;
}

void EngineCache::StorePassphraseKey(const SecretTag& tag, const UsmKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    PassphraseKey* slot = nullptr;
    // Looking for the tag first keeps one entry per tag; storing it again replaces the key in
    // place.
    for (PassphraseKey& k : keys_) {
        if (k.tag == tag)
            slot = &k;
    }
    if (slot == nullptr && keys_.size() < key_capacity_) {
        try {
            slot = &keys_.emplace_back();
        } catch (const std::bad_alloc&) {
            slot = nullptr;
        }
    }
    if (slot == nullptr) {
        // Reached when the list is full or could not grow. With no entry to replace, the key is
        // simply not remembered.
        if (keys_.empty())
            return;
        slot = &*std::min_element(
            keys_.begin(), keys_.end(),
            [](const PassphraseKey& a, const PassphraseKey& b) { return a.used < b.used; });
    }
    slot->tag = tag;
    slot->key = key;
    slot->used = ++clock_;
}

std::size_t EngineCache::size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return devices_.size();
}

EngineCache& TheEngineCache() {
    // Built on first use; the language makes that initialisation safe when several threads arrive
    // together.
    static EngineCache cache;
    return cache;
}

} // namespace zephran
