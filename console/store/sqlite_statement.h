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

// Opens (creating) the database and runs the schema; throws std::runtime_error naming the file.
sqlite3* OpenSqlite(const std::string& path, const char* schema);

// Runs statements without parameters.
void ExecSqlite(sqlite3* db, const char* sql);

}  // namespace frundak::console
