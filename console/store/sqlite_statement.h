// A prepared SQLite statement that finalizes itself, with errors as std::runtime_error naming the file.
// Every value goes in through a bound parameter, never into the SQL text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace frundak::console {

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters count from 1. Texts are stored as their bytes (code page 437 from the caller).
    void Bind(int index, std::string_view text);
    void Bind(int index, int64_t number);

    bool Step();  // true while a row is there; false when done
    int64_t Number(int column) const;
    std::string Text(int column) const;

private:
    sqlite3* db;
    sqlite3_stmt* statement = nullptr;
};

// How long a statement waits for another process that holds the file: the sysop's own commands may
// wait; a node may not keep its caller and sysop waiting.
inline constexpr int kAdminBusyTimeoutMs = 5000;
inline constexpr int kNodeBusyTimeoutMs = 50;

// Opens (creating) the database and runs the schema; throws std::runtime_error naming the file.
sqlite3* OpenSqlite(const std::string& path, const char* schema, int busyTimeoutMs = kAdminBusyTimeoutMs);

// Throws std::runtime_error naming the file unless SQLite finds the whole file sound. A damaged file
// can answer some queries and silently miss rows, which a store that guards the door cannot allow.
void CheckSqliteIntegrity(sqlite3* db);

// Runs statements without parameters.
void ExecSqlite(sqlite3* db, const char* sql);

}  // namespace frundak::console
