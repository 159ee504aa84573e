/*
 * Puts SQLite statements and transactions under owners that clean up on the way out, and turns
 * failed calls into a thrown Failure with a registry code. Preparing, binding and stepping all
 * report through failSqlite(), which chooses the code by SQLite's result and by whether the call
 * was writing. A Transaction that is not committed is undone by its destructor.
 */
#include "services/HiveSql.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace hive
{

namespace
{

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
    // Extended codes keep the primary code in the low byte: SQLITE_IOERR_READ is 266, and 266 &
    // 0xff is 10, SQLITE_IOERR.
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_LOCK_VIOLATION;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_CANTOPEN:
        // SQLITE_CANTOPEN alone does not say why; the system's errno tells denied access from the
        // rest.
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

// Prepared by hand and its result ignored, because Statement throws and this also runs in a
// destructor, possibly while another exception unwinds.
void rollback(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "ROLLBACK", -1, &statement, nullptr) == SQLITE_OK)
        sqlite3_step(statement);
    sqlite3_finalize(statement);
}

} // namespace

void fail(LONG code, std::string detail)
{
    throw Failure{code, std::move(detail)};
}

void failErrno(int error)
{
    fail(errnoError(error), std::strerror(error));
}

// Read at once: the connection's message is that of its latest call.
void failSqlite(sqlite3* db, int rc, bool writing)
{
    fail(sqliteError(db, rc, writing), db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

void DatabaseCloser::operator()(sqlite3* db) const
{
    sqlite3_close_v2(db);
}

Statement::Statement(sqlite3* db, std::string_view sql, bool writing) : m_db(db), m_writing(writing)
{
    const int rc =
        sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr);
    // The destructor does not run after this throw, but a failed prepare leaves the statement
    // null, so there is nothing to finalize.
    if (rc != SQLITE_OK) failSqlite(db, rc, writing);
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

Statement& Statement::bind(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(m_statement, index, value));
    return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the text, so the caller's view need not live until step().
// Indexes count from 1.
Statement& Statement::bind(int index, std::string_view text)
{
    // A null pointer would bind NULL, not the empty name.
    check(sqlite3_bind_text(m_statement, index, text.data() ? text.data() : "",
                            static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bindBlob(int index, const BYTE* data, DWORD size)
{
    // As with text, a null pointer would bind NULL rather than no bytes.
    check(size == 0 ? sqlite3_bind_zeroblob(m_statement, index, 0)
                    : sqlite3_bind_blob64(m_statement, index, data, size, SQLITE_TRANSIENT));
    return *this;
}

bool Statement::step()
{
    // A busy database or a broken constraint also shows up here, as an exception and never as
    // false.
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    failSqlite(m_db, rc, m_writing);
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

std::string_view Statement::text(int column) const
{
    // The text is fetched before its length, as fetching may convert the value and change its
    // size. The view is good only until the next step() or the end of the Statement.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return {text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column))};
}

std::string_view Statement::blob(int column) const
{
    // SQLite gives a null pointer for NULL and for an empty blob; both become an empty view.
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    return {data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column))};
}

void Statement::check(int rc) const
{
    if (rc != SQLITE_OK) failSqlite(m_db, rc, m_writing);
}

Transaction::Transaction(sqlite3* db, bool writing) : m_db(db), m_writing(writing)
{
    // Autocommit is off while a transaction is open. One still open on the connection is ended
    // first, because SQLite does not nest BEGIN.
    if (!sqlite3_get_autocommit(db)) rollback(db);
    Statement(db, writing ? "BEGIN IMMEDIATE" : "BEGIN", writing).step();
}

Transaction::~Transaction()
{
    // After a successful COMMIT autocommit is on again and nothing happens. A COMMIT that failed,
    // on a busy database for instance, can leave the transaction open, and it ends here.
    if (!sqlite3_get_autocommit(m_db)) rollback(m_db);
}

void Transaction::commit()
{
    Statement(m_db, "COMMIT", m_writing).step();
}

} // namespace hive
