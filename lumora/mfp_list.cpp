/*
 * Finds a device's display name by reading a folder from the registry, appending the list file's
 * name and loading that file's device section into memory. FindMfpName then walks the section,
 * using CompareField to match the device text. Working buffers are locked global blocks freed on
 * scope exit, and a failed allocation shows as a null get() that ends the lookup with 0.
 */
#include "mfp_list.h"

#include "mfp_entry.h"
#include "common/read_registry_string.h"

#include <windows.h>

namespace {

constexpr char kMfpListFile[] = "\\MfpList.ini";
constexpr char kMfpSection[] = "Devices";

// A zero-filled block of movable global memory, locked while it lives.
class LockedGlobalBuffer {
public:
    explicit LockedGlobalBuffer(std::size_t size) {
        if (HGLOBAL handle = GlobalAlloc(GHND, size)) {
            data_ = static_cast<char*>(GlobalLock(handle));
            if (data_ == nullptr)
                GlobalFree(handle);
        }
    }
    ~LockedGlobalBuffer() {
        if (data_ == nullptr)
            return;
        // Only the locked pointer is stored, so the handle is recovered from it before unlocking
        // and freeing.
        HGLOBAL handle = GlobalHandle(data_);
        GlobalUnlock(handle);
        GlobalFree(handle);
    }
    LockedGlobalBuffer(const LockedGlobalBuffer&) = delete;
    LockedGlobalBuffer& operator=(const LockedGlobalBuffer&) = delete;
    char* get() const { return data_; }

private:
    char* data_ = nullptr;
};

int CompareField(const char* third_field, const char* device) {
    return lstrcmpA(third_field, device);
}

int LookupInPath(const char* path, const char* device, char* result) {
    // Declared in this order so that the section buffer is released first.
    LockedGlobalBuffer entry(kMfpEntryCapacity);
    LockedGlobalBuffer section(kMfpSectionCapacity);
    if (section.get() == nullptr || entry.get() == nullptr)
        return 0;
    const DWORD count = GetPrivateProfileSectionA(kMfpSection, section.get(),
                                                  static_cast<DWORD>(kMfpSectionCapacity), path);
    if (count == 0)
        return 0;
    return FindMfpName(section.get(), count, device, CompareField, entry.get(), result);
}

} // namespace

int LookupMfpName(const char* device, char* name) noexcept {
    char result[kMfpNameCapacity] = {};
    int found = 0;
    {
        LockedGlobalBuffer path(kMfpPathCapacity);
        char folder[kRegistryStringCapacity] = {};
        // sizeof counts the file name's NUL, so a 255-character folder needs 255 + 13 = 268 bytes.
        if (path.get() != nullptr && ReadRegistryString(kMfpListKey, kMfpListValue, folder) == 1 &&
            lstrlenA(folder) + sizeof kMfpListFile <= kMfpPathCapacity) {
            lstrcpyA(path.get(), folder);
            lstrcatA(path.get(), kMfpListFile);
            found = LookupInPath(path.get(), device, result);
        }
    }
    // Runs on failure too: result starts zeroed, so the caller then gets an empty name.
    lstrcpyA(name, result);
    return found;
}
