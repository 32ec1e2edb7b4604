// Small containers for the per-thread socket bookkeeping. They grow in blocks
// of a fixed number of entries and never throw: an allocation that fails
// makes the insertion report false.
#ifndef ZEPHRAN_FRAMEWORK_CONTAINERS_H
#define ZEPHRAN_FRAMEWORK_CONTAINERS_H

#include <cstddef>
#include <new>

namespace zf {

// Entries of a trivially copyable type in one array that grows by
// `block_size` entries at a time.
template <typename T> class BlockArray {
public:
    explicit BlockArray(std::size_t block_size) : block_size_(block_size == 0 ? 1 : block_size) {}
    ~BlockArray() { delete[] items_; }
    BlockArray(const BlockArray&) = delete;
    BlockArray& operator=(const BlockArray&) = delete;

    std::size_t Count() const { return count_; }
    std::size_t Capacity() const { return capacity_; }
    T& At(std::size_t index) { return items_[index]; }
    const T& At(std::size_t index) const { return items_[index]; }

    bool Append(const T& item) {
        if (count_ == capacity_) {
            const std::size_t grown = capacity_ + block_size_;
            T* items = new (std::nothrow) T[grown];
            if (items == nullptr)
                return false;
            for (std::size_t i = 0; i < count_; ++i)
                items[i] = items_[i];
            delete[] items_;
            items_ = items;
            capacity_ = grown;
        }
        items_[count_++] = item;
        return true;
    }

    // Order is not kept: the last entry takes the removed one's place.
    void RemoveAt(std::size_t index) {
        if (index >= count_)
            return;
        items_[index] = items_[count_ - 1];
        --count_;
    }

private:
    std::size_t block_size_;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
    T* items_ = nullptr;
};

// Pointer-sized keys to pointers. The maps hold a handful of sockets per
// thread, so a linear search is the cheapest lookup.
class PtrMap {
public:
    explicit PtrMap(std::size_t block_size) : entries_(block_size) {}

    bool Lookup(const void* key, void** value) const {
        for (std::size_t i = 0; i < entries_.Count(); ++i) {
            if (entries_.At(i).key == key) {
                if (value != nullptr)
                    *value = entries_.At(i).value;
                return true;
            }
        }
        return false;
    }

    bool SetAt(const void* key, void* value) {
        for (std::size_t i = 0; i < entries_.Count(); ++i) {
            if (entries_.At(i).key == key) {
                entries_.At(i).value = value;
                return true;
            }
        }
        return entries_.Append(Entry{key, value});
    }

    bool RemoveKey(const void* key) {
        for (std::size_t i = 0; i < entries_.Count(); ++i) {
            if (entries_.At(i).key == key) {
                entries_.RemoveAt(i);
                return true;
            }
        }
        return false;
    }

    std::size_t Count() const { return entries_.Count(); }

private:
    struct Entry {
        const void* key;
        void* value;
    };
    BlockArray<Entry> entries_;
};

} // namespace zf

#endif
