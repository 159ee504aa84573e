#pragma once
// The registry's open keys: what each HKEY handle stands for. Part of the
// registry: linux/services/Registry.cpp.

#include "services/HandleTable.h"
#include "services/HiveFile.h"

#include <cstdint>
#include <optional>

namespace hive
{

// The key HKEY_CURRENT_USER stands for in every hive.
constexpr std::int64_t rootKeyId = 1;

struct OpenKey {
    std::int64_t id;
    // None for the root, which every hive has.
    std::optional<FileId> hive;
};

class OpenKeys
{
public:
    // What `handle` stands for; ERROR_INVALID_HANDLE for a handle not open.
    OpenKey lookup(HKEY handle) const;
    // A new handle on key `id` of the hive in `file`.
    HKEY add(std::int64_t id, const FileId& file);
    // False for a handle not open.
    bool remove(HKEY handle);

private:
    // The numbers of the predefined keys, such as HKEY_CURRENT_USER, which
    // no open key takes.
    static constexpr std::uintptr_t predefinedKeysFrom = 0x80000000u;
    static constexpr std::uintptr_t predefinedKeysTo = 0x80000100u;

    mutable HandleTable<HKEY, OpenKey> m_keys{predefinedKeysFrom, predefinedKeysTo};
};

} // namespace hive
