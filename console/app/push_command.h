// The push to the sysop's browsers, as the board settles it, as a node starts it for each page and
// message (`frundak-host push`, a child of its own that the node's loop never waits on), and the command
// itself (RunPushCommand in commands.h), which does the work with push/page_push.
#pragma once

#include <chrono>
#include <string>

#include "app/options.h"
#include "node/host_log.h"
#include "node/link_sysop.h"
#include "node/page_alert.h"

namespace frundak::console {

// How long a page's push is tried, retries included, and how long a push service may keep it for a
// phone that is away: about as long as a page rings. A message waits longer: a push service may keep
// its push a day.
inline constexpr std::chrono::seconds kPagePushTime{30};
inline constexpr std::chrono::hours kMessagePushLife{24};

// Whether the options let the board push pages (given a web side with the sysop's page and its key):
// a contact named, or one to take from an https address for links (`--web-url`, or the web port's own
// TLS).
bool PushesPages(const HostOptions& options);

// At the board's start and at each reload: the address for links (`--web-url`, else the web side's own
// address; none without a web side or without the sysop's page) and the contact (`--push-contact`, else
// an https address for links) settled into `options`, and the board's VAPID key made (0600, once) or
// read. Each is said in the log, and what stops the push too (no web side, no sysop's page, no contact,
// no key): then options.pushContact is emptied, so that no node pushes. `webAddress`, `webPort` and
// `webTls` are the web side's; an empty address: no web side.
void SettlePush(HostOptions& options, const std::string& webAddress, int webPort, bool webTls, HostLog& log);

// The sysop's page on the node for the hook (URL/sysop#node=N); empty without an address for links.
std::string SysopUrlOf(const HostOptions& options, int node);

// What the node's page alert starts for a push; no program when the board pushes nothing. Whom a page
// reaches is asked of the consoles on `link` (away, available) and of the chat hours as it starts.
PagePushSettings PagePushOf(const HostOptions& options, int node, const LinkSysop* link);

}  // namespace frundak::console
