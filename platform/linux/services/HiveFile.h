#pragma once
// Where the registry's hive is and how it comes to be: the file
// HKEY_CURRENT_USER is, made with its folders and then its tables by the
// first call that writes, and the one connection to it, opened again
// whenever HKEY_CURRENT_USER names another file. Part of the registry:
// linux/services/Registry.cpp.
//
// Schema: keys(id, parent, name) is the tree, with the root (id 1) standing
// for HKEY_CURRENT_USER itself; keyvalues(keyid, name, type, data) holds the
// values. Names compare with NOCASE, so the first spelling stays and lookups
// ignore case. Key ids come from AUTOINCREMENT: never reused, so a handle on
// a deleted key cannot wake up on a new key that happens to get the same id.

#include "services/HiveSql.h"

#include <string>
#include <sys/types.h>

namespace hive
{

// Which file a connection or a key handle belongs to.
struct FileId {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

enum class Access {
    Read,
    Change, // writes, but never creates the hive: deleting from nothing
    Create,
};

// $XDG_CONFIG_HOME/oravel/registry.db, or ~/.config/oravel/registry.db;
// empty when neither says where it is.
std::string configuredPath();

enum class Schema { Empty, Ours };
// ERROR_BADDB for a database that is neither empty nor ours. Costs a header
// read, and a look at the schema only for a hive without tables yet.
Schema schemaOf(sqlite3* db, bool writing);
void createSchema(sqlite3* db);

class Connection
{
public:
    // The connection to the hive as it is now; null when the hive file does
    // not exist and the call does not create it.
    sqlite3* connect(Access access);
    // The file the connection is open on.
    const FileId& file() const { return m_file; }

private:
    Database m_db;
    FileId m_file;
};

} // namespace hive
