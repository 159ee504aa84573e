#pragma once
// For the registry's tests: a hive of its own for each test, values as the
// API answers them, and straight SQLite on the hive file, to look under the
// API or to hold the hive as another program would.

#include "TempDir.h"
#include "TestSupport.h"
#include "services/Registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

// Every test has a hive of its own under a private HOME and XDG_CONFIG_HOME,
// which the processes it starts inherit.
class PrivateHive : public ::testing::Test
{
protected:
    std::string hive() const { return dir.file("config/oravel/registry.db"); }

    TempDir dir;
    ScopedEnv home{"HOME", dir.file("home")};
    ScopedEnv config{"XDG_CONFIG_HOME", dir.file("config")};
};

// REG_DWORD data.
inline std::string dwordBytes(DWORD value)
{
    return le(value, 4);
}

struct Stored {
    LONG code = -1;
    DWORD type = REG_NONE;
    std::string bytes;
};

inline Stored readValue(HKEY key, const char* name)
{
    Stored stored;
    DWORD size = 0;
    stored.code = RegQueryValueExA(key, name, nullptr, &stored.type, nullptr, &size);
    if (stored.code != ERROR_SUCCESS) return stored;
    stored.bytes.resize(size);
    stored.code = RegQueryValueExA(key, name, nullptr, &stored.type,
                                   reinterpret_cast<BYTE*>(stored.bytes.data()), &size);
    stored.bytes.resize(size);
    return stored;
}

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, SqliteCloser>;
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

inline Database openDatabase(const std::string& path, int flags)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    return Database(db);
}

// The first column of the first row as text, or the error code.
inline std::string execute(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    const Statement statement(raw);
    if (rc != SQLITE_OK) return "error " + std::to_string(rc);
    rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement.get(), 0);
        return text ? reinterpret_cast<const char*>(text) : "";
    }
    return rc == SQLITE_DONE ? "" : "error " + std::to_string(rc);
}

inline std::string queryHive(const std::string& path, const char* sql)
{
    const Database db = openDatabase(path, SQLITE_OPEN_READONLY);
    return execute(db.get(), sql);
}

// Another process's transaction on the hive, as sqlite3's own shell would
// hold it: BEGIN EXCLUSIVE keeps everyone out, BEGIN IMMEDIATE other writers.
class HeldLock
{
public:
    HeldLock(const std::string& path, const char* begin)
        : m_db(openDatabase(path, SQLITE_OPEN_READWRITE)), m_result(execute(m_db.get(), begin))
    {
    }
    ~HeldLock() { execute(m_db.get(), "ROLLBACK"); }
    const std::string& result() const { return m_result; }

private:
    Database m_db;
    std::string m_result;
};
