#include "services/Registry.h"

#include "services/HiveFile.h"
#include "services/HiveKeys.h"
#include "services/HiveSql.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

// The Reg* calls over the hive: HiveFile.h says where it is and what it
// holds, HiveKeys.h what a handle stands for, HiveSql.h how SQLite is
// called and how its failures travel.

using namespace hive;

namespace
{

// A writer waits long enough to ride out another process's whole write
// transaction. A reader is kept out only while a writer commits (milliseconds)
// or while another program holds the hive exclusively: after a second it
// fails, so that a stuck hive is reported instead of holding the program up.
constexpr int writeBusyTimeoutMs = 5000;
constexpr int readBusyTimeoutMs = 1000;
constexpr std::size_t maxKeyNameLength = 255;
constexpr std::size_t maxValueNameLength = 16383;
// Windows' registry holds keys this many levels below the root at most, and
// fails a deeper one with ERROR_INVALID_PARAMETER.
constexpr std::int64_t maxKeyDepth = 512;
const char* const depthLimit = "a key is 512 levels deep at most";

// The levels of a subkey path; none for a null or empty one.
std::vector<std::string_view> splitPath(const char* subKey)
{
    std::vector<std::string_view> levels;
    if (!subKey || !*subKey) return levels;
    std::string_view rest(subKey);
    if (rest.back() == '\\') rest.remove_suffix(1);
    for (;;) {
        const std::size_t separator = rest.find('\\');
        const std::string_view level = rest.substr(0, separator);
        if (level.empty() || level.size() > maxKeyNameLength) fail(ERROR_INVALID_PARAMETER);
        levels.push_back(level);
        if (separator == std::string_view::npos) return levels;
        rest.remove_prefix(separator + 1);
    }
}

std::string_view valueName(const char* name)
{
    const std::string_view view(name ? name : "");
    if (view.size() > maxValueNameLength) fail(ERROR_INVALID_PARAMETER);
    return view;
}

std::optional<std::int64_t> findChild(sqlite3* db, std::int64_t parent, std::string_view name,
                                      bool writing)
{
    Statement find(db, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2", writing);
    find.bind(1, parent).bind(2, name);
    if (!find.step()) return std::nullopt;
    return find.integer(0);
}

// How many levels below the root key `id` is.
std::int64_t depthOf(sqlite3* db, std::int64_t id, bool writing)
{
    Statement depth(db,
                    "WITH RECURSIVE up (id, depth) AS (SELECT ?1, 0 UNION ALL"
                    " SELECT keys.parent, depth + 1 FROM keys JOIN up ON keys.id = up.id"
                    " WHERE keys.parent IS NOT NULL) SELECT max(depth) FROM up",
                    writing);
    depth.bind(1, id).step();
    return depth.integer(0);
}

// Copies a name with its terminator when it fits, else gives its length.
bool copyName(std::string_view name, char* buffer, DWORD* length)
{
    if (name.size() + 1 > *length) {
        *length = static_cast<DWORD>(name.size());
        return false;
    }
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    *length = static_cast<DWORD>(name.size());
    return true;
}

LONG deliverData(DWORD type, std::string_view data, DWORD* lpType, BYTE* lpData, DWORD* lpcbData)
{
    if (lpType) *lpType = type;
    if (!lpcbData) return ERROR_SUCCESS;
    const auto size = static_cast<DWORD>(data.size());
    LONG result = ERROR_SUCCESS;
    if (lpData) {
        if (size > *lpcbData)
            result = ERROR_MORE_DATA;
        else if (size > 0)
            std::memcpy(lpData, data.data(), size);
    }
    *lpcbData = size;
    return result;
}

// The process's side of the registry: one connection and the open keys.
struct Registry {
    // Held for the whole of each call: the connection and the table of open
    // keys are shared by every thread.
    std::mutex mutex;
    Connection hive;
    OpenKeys keys;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// One API call on the hive: its transaction, and the key the call starts from,
// checked to still exist. Without a hive (no file, or one without tables
// yet) a call that does not create anything sees an empty HKEY_CURRENT_USER.
class Call
{
public:
    Call(Registry& registry, HKEY handle, Access access)
        : m_writing(access != Access::Read), m_base(registry.keys.lookup(handle))
    {
        // A key below the root exists only in a hive that exists: its handle
        // never creates one.
        if (m_base.hive && access == Access::Create) access = Access::Change;
        if (sqlite3* db = registry.hive.connect(access)) {
            sqlite3_busy_timeout(db, m_writing ? writeBusyTimeoutMs : readBusyTimeoutMs);
            m_transaction.emplace(db, m_writing);
            m_db = db;
            if (schemaOf(db, m_writing) == Schema::Empty) {
                if (access == Access::Create) {
                    createSchema(db);
                } else {
                    m_transaction.reset();
                    m_db = nullptr;
                }
            }
        }
        if (m_base.hive) {
            if (!m_db || !(*m_base.hive == registry.hive.file())) fail(ERROR_KEY_DELETED);
            Statement alive(m_db, "SELECT 1 FROM keys WHERE id = ?1", m_writing);
            if (!alive.bind(1, m_base.id).step()) fail(ERROR_KEY_DELETED);
        }
    }

    // False when there is no hive to read.
    bool hasHive() const { return m_db != nullptr; }
    sqlite3* db() const { return m_db; }
    bool writing() const { return m_writing; }
    std::int64_t base() const { return m_base.id; }

    Statement statement(std::string_view sql) const { return Statement(m_db, sql, m_writing); }

    // The key a path names, or none.
    std::optional<std::int64_t> lookup(const std::vector<std::string_view>& levels) const
    {
        std::int64_t id = m_base.id;
        for (const std::string_view level : levels) {
            const std::optional<std::int64_t> child = findChild(m_db, id, level, m_writing);
            if (!child) return std::nullopt;
            id = *child;
        }
        return id;
    }

    // The key a path names, or ERROR_FILE_NOT_FOUND.
    std::int64_t find(const std::vector<std::string_view>& levels) const
    {
        const std::optional<std::int64_t> id = lookup(levels);
        if (!id) fail(ERROR_FILE_NOT_FOUND);
        return *id;
    }

    void commit() { m_transaction->commit(); }

private:
    bool m_writing;
    OpenKey m_base;
    sqlite3* m_db = nullptr;
    std::optional<Transaction> m_transaction;
};

// What registryErrorDetail() answers.
thread_local std::string lastFailureDetail;

// Every failure of a call goes through here, its parameter checks too, so the
// detail never tells of an older failure.
template <typename Body> LONG guarded(Body&& body)
{
    LONG result = ERROR_SUCCESS;
    std::string detail;
    try {
        Registry& state = registry();
        const std::lock_guard lock(state.mutex);
        result = body(state);
    } catch (Failure& failure) {
        result = failure.code;
        detail = std::move(failure.detail);
    } catch (const std::bad_alloc&) {
        result = ERROR_OUTOFMEMORY;
    } catch (...) {
        result = ERROR_INVALID_PARAMETER;
    }
    if (result != ERROR_SUCCESS) lastFailureDetail = std::move(detail);
    return result;
}

} // namespace

std::string registryHivePath()
{
    return configuredPath();
}

std::string registryErrorDetail()
{
    return lastFailureDetail;
}

LONG RegCreateKeyExA(HKEY hKey, const char* lpSubKey, DWORD Reserved, char* /*lpClass*/,
                     DWORD dwOptions, REGSAM /*samDesired*/, void* /*lpSecurityAttributes*/,
                     HKEY* phkResult, DWORD* lpdwDisposition)
{
    return guarded([&](Registry& registry) {
        if (!phkResult) fail(ERROR_INVALID_PARAMETER);
        *phkResult = nullptr;
        if (Reserved != 0 || dwOptions != REG_OPTION_NON_VOLATILE) fail(ERROR_INVALID_PARAMETER);
        const std::vector<std::string_view> levels = splitPath(lpSubKey);
        // A key that exists is only opened: that is a read, which a hive another
        // program holds for writing still allows.
        {
            const Call look(registry, hKey, Access::Read);
            if (const std::optional<std::int64_t> existing =
                    look.hasHive() ? look.lookup(levels) : std::nullopt) {
                *phkResult = registry.keys.add(*existing, registry.hive.file());
                if (lpdwDisposition) *lpdwDisposition = REG_OPENED_EXISTING_KEY;
                return ERROR_SUCCESS;
            }
            // Refused before the hive is made or written.
            const std::int64_t depth = look.hasHive() ? depthOf(look.db(), look.base(), false) : 0;
            if (depth + std::int64_t(levels.size()) > maxKeyDepth)
                fail(ERROR_INVALID_PARAMETER, depthLimit);
        }
        Call call(registry, hKey, Access::Create);
        std::int64_t id = call.base();
        bool created = false;
        for (const std::string_view level : levels) {
            if (const std::optional<std::int64_t> child = findChild(call.db(), id, level, true)) {
                id = *child;
                continue;
            }
            call.statement("INSERT INTO keys (parent, name) VALUES (?1, ?2)")
                .bind(1, id)
                .bind(2, level)
                .step();
            id = sqlite3_last_insert_rowid(call.db());
            created = true;
        }
        call.commit();
        *phkResult = registry.keys.add(id, registry.hive.file());
        if (lpdwDisposition)
            *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
}

LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD /*ulOptions*/, REGSAM /*samDesired*/,
                   HKEY* phkResult)
{
    return guarded([&](Registry& registry) {
        if (!phkResult) fail(ERROR_INVALID_PARAMETER);
        *phkResult = nullptr;
        const std::vector<std::string_view> levels = splitPath(lpSubKey);
        const Call call(registry, hKey, Access::Read);
        if (!call.hasHive() && !levels.empty()) fail(ERROR_FILE_NOT_FOUND);
        const std::int64_t id = call.hasHive() ? call.find(levels) : call.base();
        *phkResult = registry.keys.add(id, registry.hive.file());
        return ERROR_SUCCESS;
    });
}

LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType,
                      BYTE* lpData, DWORD* lpcbData)
{
    return guarded([&](Registry& registry) {
        if (lpReserved || (lpData && !lpcbData)) fail(ERROR_INVALID_PARAMETER);
        const std::string_view name = valueName(lpValueName);
        const Call call(registry, hKey, Access::Read);
        if (!call.hasHive()) fail(ERROR_FILE_NOT_FOUND);
        Statement query =
            call.statement("SELECT type, data FROM keyvalues WHERE keyid = ?1 AND name = ?2");
        if (!query.bind(1, call.base()).bind(2, name).step()) fail(ERROR_FILE_NOT_FOUND);
        return deliverData(static_cast<DWORD>(query.integer(0)), query.blob(1), lpType, lpData,
                           lpcbData);
    });
}

LONG RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData)
{
    return guarded([&](Registry& registry) {
        if (Reserved != 0 || (!lpData && cbData != 0)) fail(ERROR_INVALID_PARAMETER);
        const std::string_view name = valueName(lpValueName);
        Call call(registry, hKey, Access::Create);
        // On a name already there, the update keeps its first spelling.
        call.statement("INSERT INTO keyvalues (keyid, name, type, data) VALUES (?1, ?2, ?3, ?4)"
                       " ON CONFLICT (keyid, name)"
                       " DO UPDATE SET type = excluded.type, data = excluded.data")
            .bind(1, call.base())
            .bind(2, name)
            .bind(3, std::int64_t{dwType})
            .bindBlob(4, lpData, cbData)
            .step();
        call.commit();
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY hKey)
{
    if (hKey == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    return guarded([&](Registry& registry) {
        return registry.keys.remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    });
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD* lpReserved,
                   char* lpClass, DWORD* lpcchClass, void* /*lpftLastWriteTime*/)
{
    return guarded([&](Registry& registry) {
        if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass))
            fail(ERROR_INVALID_PARAMETER);
        const Call call(registry, hKey, Access::Read);
        if (!call.hasHive()) fail(ERROR_NO_MORE_ITEMS);
        Statement query = call.statement(
            "SELECT name FROM keys WHERE parent = ?1 ORDER BY name LIMIT 1 OFFSET ?2");
        if (!query.bind(1, call.base()).bind(2, std::int64_t{dwIndex}).step())
            fail(ERROR_NO_MORE_ITEMS);
        if (!copyName(query.text(0), lpName, lpcchName)) return ERROR_MORE_DATA;
        // Keys have no class here.
        if (lpcchClass) {
            if (lpClass && *lpcchClass > 0) lpClass[0] = '\0';
            *lpcchClass = 0;
        }
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName,
                   DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData)
{
    return guarded([&](Registry& registry) {
        if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData))
            fail(ERROR_INVALID_PARAMETER);
        const Call call(registry, hKey, Access::Read);
        if (!call.hasHive()) fail(ERROR_NO_MORE_ITEMS);
        Statement query = call.statement("SELECT name, type, data FROM keyvalues WHERE keyid = ?1 "
                                         "ORDER BY name LIMIT 1 OFFSET ?2");
        if (!query.bind(1, call.base()).bind(2, std::int64_t{dwIndex}).step())
            fail(ERROR_NO_MORE_ITEMS);
        const auto type = static_cast<DWORD>(query.integer(1));
        if (!copyName(query.text(0), lpValueName, lpcchValueName)) {
            // Type and size still help the caller size its buffers.
            deliverData(type, query.blob(2), lpType, nullptr, lpcbData);
            return ERROR_MORE_DATA;
        }
        return deliverData(type, query.blob(2), lpType, lpData, lpcbData);
    });
}

LONG RegDeleteTreeA(HKEY hKey, const char* lpSubKey)
{
    return guarded([&](Registry& registry) {
        const std::vector<std::string_view> levels = splitPath(lpSubKey);
        Call call(registry, hKey, Access::Change);
        if (!call.hasHive()) return levels.empty() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        const std::int64_t target = call.find(levels);
        call.statement("WITH RECURSIVE tree (id) AS (SELECT ?1 UNION ALL"
                       " SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
                       " DELETE FROM keyvalues WHERE keyid IN tree")
            .bind(1, target)
            .step();
        call.statement("WITH RECURSIVE tree (id) AS (SELECT id FROM keys WHERE parent = ?1"
                       " UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
                       " DELETE FROM keys WHERE id IN tree")
            .bind(1, target)
            .step();
        // Without a subkey, the key itself stays, emptied.
        if (!levels.empty())
            call.statement("DELETE FROM keys WHERE id = ?1").bind(1, target).step();
        call.commit();
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY hKey, const char* lpValueName)
{
    return guarded([&](Registry& registry) {
        const std::string_view name = valueName(lpValueName);
        Call call(registry, hKey, Access::Change);
        if (!call.hasHive()) fail(ERROR_FILE_NOT_FOUND);
        call.statement("DELETE FROM keyvalues WHERE keyid = ?1 AND name = ?2")
            .bind(1, call.base())
            .bind(2, name)
            .step();
        if (sqlite3_changes(call.db()) == 0) fail(ERROR_FILE_NOT_FOUND);
        call.commit();
        return ERROR_SUCCESS;
    });
}
