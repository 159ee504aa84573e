#include "services/Registry.h"

#include "posix/FileDescriptor.h"
#include "services/HandleTable.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Schema: keys(id, parent, name) is the tree, with the root (id 1) standing for
// HKEY_CURRENT_USER itself; keyvalues(keyid, name, type, data) holds the values.
// Names compare with NOCASE, so the first spelling stays and lookups ignore
// case. Key ids come from AUTOINCREMENT: never reused, so a handle on a deleted
// key cannot wake up on a new key that happens to get the same id.

namespace
{

// A writer waits long enough to ride out another process's whole write
// transaction. A reader is kept out only while a writer commits (milliseconds)
// or while another program holds the hive exclusively: after a second it
// fails, so that a stuck hive is reported instead of holding the program up.
constexpr int writeBusyTimeoutMs = 5000;
constexpr int readBusyTimeoutMs = 1000;
constexpr std::int64_t rootKeyId = 1;
// The numbers of the predefined keys, such as HKEY_CURRENT_USER.
constexpr std::uintptr_t predefinedKeysFrom = 0x80000000u;
constexpr std::uintptr_t predefinedKeysTo = 0x80000100u;
constexpr std::int64_t schemaVersion = 1;
constexpr std::size_t maxKeyNameLength = 255;
constexpr std::size_t maxValueNameLength = 16383;

// Unwinds an API call to the code it returns, with the reason SQLite or the
// system gave, if any.
struct Failure {
    LONG code;
    std::string detail;
};

[[noreturn]] void fail(LONG code, std::string detail = {})
{
    throw Failure{code, std::move(detail)};
}

LONG errnoError(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_OUTOFMEMORY;
    default:
        return ERROR_CANTOPEN;
    }
}

LONG sqliteError(sqlite3* db, int rc, bool writing)
{
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_LOCK_VIOLATION;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_CANTOPEN:
        return db ? errnoError(sqlite3_system_errno(db)) : ERROR_CANTOPEN;
    case SQLITE_NOMEM:
        return ERROR_OUTOFMEMORY;
    case SQLITE_IOERR:
    case SQLITE_FULL:
        return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    case SQLITE_TOOBIG:
        return ERROR_INVALID_PARAMETER;
    default:
        // Not a database, corrupt pages, or tables that are not ours.
        return ERROR_BADDB;
    }
}

// Read at once: the connection's message is that of its latest call.
[[noreturn]] void failSqlite(sqlite3* db, int rc, bool writing)
{
    fail(sqliteError(db, rc, writing), db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

[[noreturn]] void failErrno(int error)
{
    fail(errnoError(error), std::strerror(error));
}

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

class Statement
{
public:
    Statement(sqlite3* db, std::string_view sql, bool writing) : m_db(db), m_writing(writing)
    {
        const int rc =
            sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr);
        if (rc != SQLITE_OK) failSqlite(db, rc, writing);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value)
    {
        check(sqlite3_bind_int64(m_statement, index, value));
        return *this;
    }
    Statement& bind(int index, std::string_view text)
    {
        // A null pointer would bind NULL, not the empty name.
        check(sqlite3_bind_text(m_statement, index, text.data() ? text.data() : "",
                                static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bindBlob(int index, const BYTE* data, DWORD size)
    {
        // As with text, a null pointer would bind NULL rather than no bytes.
        check(size == 0 ? sqlite3_bind_zeroblob(m_statement, index, 0)
                        : sqlite3_bind_blob64(m_statement, index, data, size, SQLITE_TRANSIENT));
        return *this;
    }

    // True while there is a row to read.
    bool step()
    {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        failSqlite(m_db, rc, m_writing);
    }

    std::int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    std::string_view text(int column) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return {text ? text : "",
                static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column))};
    }
    std::string_view blob(int column) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
        return {data ? data : "",
                static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column))};
    }

private:
    void check(int rc) const
    {
        if (rc != SQLITE_OK) failSqlite(m_db, rc, m_writing);
    }

    sqlite3* m_db;
    bool m_writing;
    sqlite3_stmt* m_statement = nullptr;
};

void rollback(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "ROLLBACK", -1, &statement, nullptr) == SQLITE_OK)
        sqlite3_step(statement);
    sqlite3_finalize(statement);
}

// Writers take the write lock up front (BEGIN IMMEDIATE): a reader that later
// wants to write could not wait for it without risking a deadlock, so SQLite
// would fail it at once instead of honouring the busy timeout.
class Transaction
{
public:
    Transaction(sqlite3* db, bool writing) : m_db(db), m_writing(writing)
    {
        if (!sqlite3_get_autocommit(db)) rollback(db);
        Statement(db, writing ? "BEGIN IMMEDIATE" : "BEGIN", writing).step();
    }
    ~Transaction()
    {
        if (!sqlite3_get_autocommit(m_db)) rollback(m_db);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit() { Statement(m_db, "COMMIT", m_writing).step(); }

private:
    sqlite3* m_db;
    bool m_writing;
};

enum class Schema { Empty, Ours };

// Costs a header read, and a look at the schema only for a hive without tables yet.
Schema schemaOf(sqlite3* db, bool writing)
{
    Statement version(db, "PRAGMA user_version", writing);
    version.step();
    const std::int64_t found = version.integer(0);
    if (found == schemaVersion) return Schema::Ours;
    if (found == 0) {
        Statement objects(db, "SELECT count(*) FROM sqlite_master", writing);
        objects.step();
        if (objects.integer(0) == 0) return Schema::Empty;
    }
    fail(ERROR_BADDB);
}

void createSchema(sqlite3* db)
{
    static constexpr const char* statements[] = {
        "CREATE TABLE keys ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " parent INTEGER REFERENCES keys (id),"
        " name TEXT NOT NULL COLLATE NOCASE,"
        " UNIQUE (parent, name))",
        "CREATE TABLE keyvalues ("
        " keyid INTEGER NOT NULL REFERENCES keys (id),"
        " name TEXT NOT NULL COLLATE NOCASE,"
        " type INTEGER NOT NULL,"
        " data BLOB NOT NULL,"
        " PRIMARY KEY (keyid, name)) WITHOUT ROWID",
        "INSERT INTO keys (id, parent, name) VALUES (1, NULL, '')",
        "PRAGMA user_version = 1",
    };
    for (const char* sql : statements)
        Statement(db, sql, true).step();
}

std::string configuredHivePath()
{
    // XDG: a relative XDG_CONFIG_HOME is invalid and must be ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/oravel/registry.db";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/oravel/registry.db";
    return {};
}

// Creates the missing folders of the hive's path, 0700 whatever the umask.
void makeFolders(const std::string& folder)
{
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string prefix = folder.substr(0, end);
        if (::mkdir(prefix.c_str(), 0700) == 0)
            ::chmod(prefix.c_str(), 0700);
        else if (errno != EEXIST)
            failErrno(errno);
        if (end == std::string::npos) return;
    }
}

// An empty file is a valid empty database. Creating it here rather than in
// SQLite sets its mode, which SQLite then gives its journal too; O_EXCL means
// an existing file, whatever is in it, is never truncated.
void createHiveFile(const std::string& path)
{
    makeFolders(path.substr(0, path.rfind('/')));
    const FileDescriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.valid()) {
        if (errno == EEXIST) return;
        failErrno(errno);
    }
    ::fchmod(file.get(), 0600);
}

// Which file a connection or a key handle belongs to.
struct HiveFile {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const HiveFile&) const = default;
};

struct OpenKey {
    std::int64_t id;
    // None for the root, which every hive has.
    std::optional<HiveFile> hive;
};

enum class Access {
    Read,
    Change, // writes, but never creates the hive: deleting from nothing
    Create,
};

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

// The process's side of the registry: one connection, opened on demand and
// again whenever HKEY_CURRENT_USER names another file, and the open keys.
class Registry
{
public:
    // Held for the whole of each call: the connection and the table of open
    // keys are shared by every thread.
    std::mutex mutex;

    OpenKey lookup(HKEY handle) const
    {
        if (handle == HKEY_CURRENT_USER) return {rootKeyId, std::nullopt};
        const OpenKey* key = m_keys.find(handle);
        if (!key) fail(ERROR_INVALID_HANDLE);
        return *key;
    }

    HKEY addHandle(std::int64_t id)
    {
        return m_keys.add(
            OpenKey{id, id == rootKeyId ? std::nullopt : std::optional<HiveFile>(m_file)});
    }

    bool removeHandle(HKEY handle) { return m_keys.remove(handle).has_value(); }

    const HiveFile& file() const { return m_file; }

    // The connection to the hive as it is now; null when the hive file does
    // not exist and the call does not create it.
    sqlite3* connect(Access access)
    {
        const std::string path = configuredHivePath();
        if (path.empty()) fail(ERROR_CANTOPEN);
        struct stat status {
        };
        if (::stat(path.c_str(), &status) != 0) {
            const int error = errno;
            m_db.reset();
            if (error != ENOENT) failErrno(error);
            if (access != Access::Create) return nullptr;
            createHiveFile(path);
            if (::stat(path.c_str(), &status) != 0) failErrno(errno);
        }
        if (!S_ISREG(status.st_mode)) {
            m_db.reset();
            fail(ERROR_CANTOPEN);
        }
        const HiveFile file{path, status.st_dev, status.st_ino};
        // A connection SQLite opened read-only may be writable by now.
        if (m_db && m_file == file &&
            (access == Access::Read || sqlite3_db_readonly(m_db.get(), "main") != 1))
            return m_db.get();
        m_db.reset();

        sqlite3* opened = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &opened,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        Database db(opened);
        if (rc != SQLITE_OK) failSqlite(db.get(), rc, access != Access::Read);
        sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        m_db = std::move(db);
        m_file = file;
        return m_db.get();
    }

private:
    Database m_db;
    HiveFile m_file;
    // The open keys, kept clear of the predefined keys' numbers.
    mutable HandleTable<HKEY, OpenKey> m_keys{predefinedKeysFrom, predefinedKeysTo};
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
        : m_writing(access != Access::Read), m_base(registry.lookup(handle))
    {
        // A key below the root exists only in a hive that exists: its handle
        // never creates one.
        if (m_base.hive && access == Access::Create) access = Access::Change;
        if (sqlite3* db = registry.connect(access)) {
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
            if (!m_db || !(*m_base.hive == registry.file())) fail(ERROR_KEY_DELETED);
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
    return configuredHivePath();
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
                *phkResult = registry.addHandle(*existing);
                if (lpdwDisposition) *lpdwDisposition = REG_OPENED_EXISTING_KEY;
                return ERROR_SUCCESS;
            }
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
        *phkResult = registry.addHandle(id);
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
        *phkResult = registry.addHandle(id);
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
        return registry.removeHandle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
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
