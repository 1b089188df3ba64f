// The push that tells the sysops a caller pages (or left a message): the message each browser's service
// worker shows, sent to every subscription that wants it, with the ones their push service says are
// gone removed, and one log line a push naming the push service's host and its answer (never the
// endpoint, never a key).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "push/push_sender.h"

namespace frundak::console::push {

struct PageNews {
    enum class Kind { Page, Message };
    Kind kind = Kind::Page;
    int node = 0;
    std::string caller;  // code page 437, as the caller typed it
    std::string reason;  // code page 437
    std::string board;   // the board's name, for the notification's title
    std::string url;     // the sysop's page on that node, for the tap
    // A page outside the chat hours: only the subscriptions that asked for pages at any hour.
    bool outsideHours = false;
};

// The JSON the service worker reads: {"kind","node","caller","reason","board","url","tag"}, texts as
// UTF-8 with control characters shown as '?'.
std::string PagePayload(const PageNews& news);

using PushLog = std::function<void(int level, const std::string& text)>;

// Sends the news to every subscription in `dataFolder` that wants it (for a page, every one, or outside
// the hours those that asked for any hour; for a message, those that asked); false when nothing could be
// sent at all (no key, no store), said in the log. The levels are the host log's: 1 a note, 2 a warning.
bool PushNews(const std::string& dataFolder, const PageNews& news, const PushOptions& options,
              const PushLog& log);

}  // namespace frundak::console::push
