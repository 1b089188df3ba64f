#include "store/sqlite_statement.h"

#include <stdexcept>

namespace frundak::console {
namespace {

[[noreturn]] void Fail(sqlite3* db, const char* what) {
    const char* file = sqlite3_db_filename(db, "main");
    throw std::runtime_error(std::string(file != nullptr ? file : "database") + ": " + what + ": " +
                             sqlite3_errmsg(db));
}

}  // namespace

SqliteStatement::SqliteStatement(sqlite3* database, const char* sql) : db(database) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) Fail(db, "cannot prepare");
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement); }

void SqliteStatement::Bind(int index, std::string_view text) {
    // An empty view may have no data; SQLite takes a null pointer as NULL, so give it an empty text.
    const char* bytes = text.empty() ? "" : text.data();
    if (sqlite3_bind_text(statement, index, bytes, static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        Fail(db, "cannot bind");
    }
}

void SqliteStatement::Bind(int index, int64_t number) {
    if (sqlite3_bind_int64(statement, index, number) != SQLITE_OK) Fail(db, "cannot bind");
}

bool SqliteStatement::Step() {
    int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    Fail(db, "cannot run a statement");
}

int64_t SqliteStatement::Number(int column) const { return sqlite3_column_int64(statement, column); }

std::string SqliteStatement::Text(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    int size = sqlite3_column_bytes(statement, column);
    return bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

sqlite3* OpenSqlite(const std::string& path, const char* schema, int busyTimeoutMs) {
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK) {
        std::string why = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error(path + ": cannot open: " + why);
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    try {
        ExecSqlite(db, schema);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    return db;
}

void CheckSqliteIntegrity(sqlite3* db) {
    SqliteStatement check(db, "PRAGMA quick_check");
    if (!check.Step() || check.Text(0) != "ok") Fail(db, "the file is damaged");
}

void ExecSqlite(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string why = message != nullptr ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        const char* file = sqlite3_db_filename(db, "main");
        throw std::runtime_error(std::string(file != nullptr ? file : "database") + ": " + why);
    }
}

}  // namespace frundak::console
