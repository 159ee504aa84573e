/*
 * Finds the registry's database file, creates it when a write needs it, and keeps one SQLite
 * connection on it. Connection::connect() works out the path and stats the file on each call, and
 * reuses the open connection only while path, device and inode still match. Creation has two
 * stages: connect() makes an empty file, then the caller, inside its transaction, asks schemaOf()
 * what the file holds and runs createSchema() on an empty one.
 */
#include "services/HiveFile.h"

#include "posix/FileDescriptor.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hive
{

namespace
{

// Must equal the user_version that createSchema() writes last, or schemaOf() would refuse a hive
// just made.
constexpr std::int64_t schemaVersion = 1;

// Creates the missing folders of the hive's path, 0700 whatever the umask.
void makeFolders(const std::string& folder)
{
    // The search starts at 1 to skip the leading slash: "/a/b" gives "/a", then the whole path
    // when no slash is left.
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
        // Another process may have created the file since connect() looked; that one serves as
        // well.
        if (errno == EEXIST) return;
        failErrno(errno);
    }
    ::fchmod(file.get(), 0600);
}

} // namespace

std::string configuredPath()
{
    // XDG: a relative XDG_CONFIG_HOME is invalid and must be ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/oravel/registry.db";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/oravel/registry.db";
    return {};
}

Schema schemaOf(sqlite3* db, bool writing)
{
    Statement version(db, "PRAGMA user_version", writing);
    version.step();
    const std::int64_t found = version.integer(0);
    if (found == schemaVersion) return Schema::Ours;
    // 0 is also SQLite's default, so only a database without any objects counts as empty; one with
    // tables of its own ends in ERROR_BADDB.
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

sqlite3* Connection::connect(Access access)
{
    const std::string path = configuredPath();
    if (path.empty()) fail(ERROR_CANTOPEN);
    struct stat status {
    };
    if (::stat(path.c_str(), &status) != 0) {
        // Saved first, because closing the old connection may change errno.
        const int error = errno;
        m_db.reset();
        if (error != ENOENT) failErrno(error);
        if (access != Access::Create) return nullptr;
        createHiveFile(path);
        if (::stat(path.c_str(), &status) != 0) failErrno(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        m_db.reset();
        fail(ERROR_CANTOPEN,
             S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    }
    const FileId file{path, status.st_dev, status.st_ino};
    // A connection SQLite opened read-only may be writable by now.
    if (m_db && m_file == file &&
        (access == Access::Read || sqlite3_db_readonly(m_db.get(), "main") != 1))
        return m_db.get();
    m_db.reset();

    sqlite3* opened = nullptr;
    // Without SQLITE_OPEN_CREATE, a file that vanished since the stat is an error, not silently
    // remade with another mode. NOMUTEX leaves it to the callers to take turns on the connection,
    // as Registry's mutex makes them.
    const int rc = sqlite3_open_v2(path.c_str(), &opened,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before rc is checked: SQLite usually hands out a connection even on failure, which
    // holds the message and must be closed.
    Database db(opened);
    if (rc != SQLITE_OK) failSqlite(db.get(), rc, access != Access::Read);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    m_db = std::move(db);
    m_file = file;
    return m_db.get();
}

} // namespace hive
