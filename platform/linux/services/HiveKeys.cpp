/*
 * Maps registry handles to open keys, with HKEY_CURRENT_USER answered as the root without an entry
 * in the table. lookup() returns a copy, so its result outlives a later remove().
 */
#include "services/HiveKeys.h"

namespace hive
{

OpenKey OpenKeys::lookup(HKEY handle) const
{
    if (handle == HKEY_CURRENT_USER) return {rootKeyId, std::nullopt};
    const OpenKey* key = m_keys.find(handle);
    if (!key) fail(ERROR_INVALID_HANDLE);
    return *key;
}

HKEY OpenKeys::add(std::int64_t id, const FileId& file)
{
    return m_keys.add(OpenKey{id, id == rootKeyId ? std::nullopt : std::optional<FileId>(file)});
}

bool OpenKeys::remove(HKEY handle)
{
    return m_keys.remove(handle).has_value();
}

} // namespace hive
