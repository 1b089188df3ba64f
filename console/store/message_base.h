// The message base: the callers' messages to the sysop, kept in SQLite. Texts are stored as the caller
// typed them, in code page 437; the body's lines end with a line feed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/sqlite_statement.h"

namespace frundak::console {

struct Message {
    int64_t id = 0;  // given by Save
    int area = 0;
    std::string to;
    std::string from;
    std::string subject;
    int64_t written = 0;  // seconds since 1970 (UTC)
    std::string body;
    bool finished = true;  // false when the caller's line was lost while writing
};

// The store's file in the data folder.
std::string MessageBasePath(const std::string& dataFolder);

class MessageBase {
public:
    // Opens the base in the file, creating it; throws std::runtime_error naming the file on failure.
    explicit MessageBase(const std::string& path, int busyTimeoutMs = kAdminBusyTimeoutMs);
    ~MessageBase();
    MessageBase(const MessageBase&) = delete;
    MessageBase& operator=(const MessageBase&) = delete;

    int64_t Save(const Message& message);  // returns the new message's id
    std::vector<Message> List() const;     // oldest first, bodies left empty
    std::optional<Message> Find(int64_t id) const;

private:
    sqlite3* db = nullptr;
};

}  // namespace frundak::console
