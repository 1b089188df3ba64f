#include "store/message_base.h"

#include "store/sqlite_statement.h"

namespace frundak::console {

std::string MessageBasePath(const std::string& dataFolder) { return dataFolder + "/messages.db"; }
namespace {

constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS messages ("
    " id INTEGER PRIMARY KEY,"
    " area INTEGER NOT NULL,"
    " recipient TEXT NOT NULL,"
    " sender TEXT NOT NULL,"
    " subject TEXT NOT NULL,"
    " written INTEGER NOT NULL,"
    " body TEXT NOT NULL,"
    " finished INTEGER NOT NULL)";

constexpr char kInsert[] =
    "INSERT INTO messages (area, recipient, sender, subject, written, body, finished)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr char kList[] =
    "SELECT id, area, recipient, sender, subject, written, '', finished FROM messages ORDER BY id";
constexpr char kFind[] =
    "SELECT id, area, recipient, sender, subject, written, body, finished FROM messages WHERE id = ?1";

Message ReadRow(const SqliteStatement& row) {
    Message message;
    message.id = row.Number(0);
    message.area = static_cast<int>(row.Number(1));
    message.to = row.Text(2);
    message.from = row.Text(3);
    message.subject = row.Text(4);
    message.written = row.Number(5);
    message.body = row.Text(6);
    message.finished = row.Number(7) != 0;
    return message;
}

}  // namespace

MessageBase::MessageBase(const std::string& path, int busyTimeoutMs)
    : db(OpenSqlite(path, kSchema, busyTimeoutMs)) {}

MessageBase::~MessageBase() { sqlite3_close(db); }

int64_t MessageBase::Save(const Message& message) {
    SqliteStatement insert(db, kInsert);
    insert.Bind(1, static_cast<int64_t>(message.area));
    insert.Bind(2, message.to);
    insert.Bind(3, message.from);
    insert.Bind(4, message.subject);
    insert.Bind(5, message.written);
    insert.Bind(6, message.body);
    insert.Bind(7, static_cast<int64_t>(message.finished ? 1 : 0));
    insert.Step();
    return sqlite3_last_insert_rowid(db);
}

std::vector<Message> MessageBase::List() const {
    SqliteStatement list(db, kList);
    std::vector<Message> messages;
    while (list.Step()) messages.push_back(ReadRow(list));
    return messages;
}

std::optional<Message> MessageBase::Find(int64_t id) const {
    SqliteStatement find(db, kFind);
    find.Bind(1, id);
    if (!find.Step()) return std::nullopt;
    return ReadRow(find);
}

}  // namespace frundak::console
