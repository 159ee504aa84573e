#pragma once
// The registry's SQLite toolkit: the connection and its statements under
// RAII owners, and every failure as an exception that carries the registry
// code the API call ends with (guarded() in Registry.cpp turns it into that
// code). Part of the registry: linux/services/Registry.cpp.

#include "services/Registry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace hive
{

// Unwinds an API call to the code it returns, with the reason SQLite or the
// system gave, if any.
struct Failure {
    LONG code;
    std::string detail;
};

[[noreturn]] void fail(LONG code, std::string detail = {});
// A system call's failure, by its errno.
[[noreturn]] void failErrno(int error);
// An SQLite call's failure, with the connection's message of its latest call.
[[noreturn]] void failSqlite(sqlite3* db, int rc, bool writing);

struct DatabaseCloser {
    void operator()(sqlite3* db) const;
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

class Statement
{
public:
    Statement(sqlite3* db, std::string_view sql, bool writing);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, const BYTE* data, DWORD size);

    // True while there is a row to read.
    bool step();

    std::int64_t integer(int column) const;
    std::string_view text(int column) const;
    std::string_view blob(int column) const;

private:
    void check(int rc) const;

    sqlite3* m_db;
    bool m_writing;
    sqlite3_stmt* m_statement = nullptr;
};

// Writers take the write lock up front (BEGIN IMMEDIATE): a reader that later
// wants to write could not wait for it without risking a deadlock, so SQLite
// would fail it at once instead of honouring the busy timeout.
class Transaction
{
public:
    Transaction(sqlite3* db, bool writing);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    sqlite3* m_db;
    bool m_writing;
};

} // namespace hive
