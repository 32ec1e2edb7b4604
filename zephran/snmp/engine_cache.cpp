#include "snmp/engine_cache.h"
#include "snmp/usm_crypto.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace zephran {

namespace {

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

// Wipes an entry whole: it holds keys, and memset is sound on it.
template <typename Entry> void WipeEntry(Entry& entry) {
    static_assert(std::is_trivially_copyable_v<Entry>);
    WipeSecret(&entry, sizeof entry);
}

// The least recently used entry.
template <typename Entries> auto* Oldest(Entries& entries) {
    return &*std::min_element(entries.begin(), entries.end(),
                              [](const auto& a, const auto& b) { return a.used < b.used; });
}

// Room for a new entry: a fresh one while below `capacity` (all of it
// reserved at the first, so that growth never moves and leaves copies of the
// others), else the least recently used one, wiped. null when neither can be
// had.
template <typename Entries> auto* MakeRoom(Entries& entries, std::size_t capacity) {
    using Entry = typename Entries::value_type;
    if (entries.size() < capacity) {
        try {
            if (entries.capacity() < capacity)
                entries.reserve(capacity);
            return &entries.emplace_back();
        } catch (const std::bad_alloc&) {
            // the least recently used one makes room instead
        }
    }
    Entry* oldest = entries.empty() ? nullptr : Oldest(entries);
    if (oldest != nullptr)
        WipeEntry(*oldest);
    return oldest;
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

EngineCache::~EngineCache() {
    // The vectors wipe their memory as they give it back.
    WipeSecret(tag_key_, sizeof tag_key_);
}

EngineCache::Device* EngineCache::NewDevice() {
    return MakeRoom(devices_, capacity_);
}

EngineCache::PassphraseKey* EngineCache::NewPassphraseKey() {
    return MakeRoom(keys_, key_capacity_);
}

EngineCache::Device* EngineCache::Locate(const DeviceSocketAddress& device) {
    for (Device& d : devices_) {
        if (CompareDeviceAddresses(d.address, device) == 0)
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
    Device* d = Locate(device);
    if (d == nullptr)
        return;
    // The last entry takes its place (the order means nothing), and the
    // slot it leaves, past the end now, keeps no copy of its keys.
    if (d != &devices_.back())
        *d = devices_.back();
    WipeEntry(devices_.back());
    devices_.pop_back();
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
    for (PassphraseKey& k : keys_) {
        if (k.tag == tag)
            slot = &k;
    }
    if (slot == nullptr)
        slot = NewPassphraseKey();
    if (slot == nullptr)
        return;
    slot->tag = tag;
    slot->key = key;
    slot->used = ++clock_;
}

bool EngineCache::Tag(const std::uint8_t* octets, std::size_t count, SecretTag& tag) {
    static_assert(kSecretTagLength == 32, "the tag is an HMAC-SHA-256");
    std::uint8_t key[kSecretTagLength];
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!tag_key_drawn_)
            tag_key_drawn_ = RandomOctets(tag_key_, sizeof tag_key_);
        if (!tag_key_drawn_)
            return false; // drawn again at the next use
        std::memcpy(key, tag_key_, sizeof key);
    }
    const bool ok = ComputeHmac(AuthProtocol::kSha256, key, sizeof key, octets, count, tag.octets);
    WipeSecret(key, sizeof key);
    return ok;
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
