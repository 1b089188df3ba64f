// The addresses a push names besides the push service's: the board's public address, from which the
// links to the sysop's page come (`[web] url`, else the web side's own), and the contact a push service
// may write to about the board's pushes (VAPID's `sub`, RFC 8292, 2.1: a mailto: or https: URI).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace frundak::console::push {

// Why a contact is refused (empty: it is sound): `mailto:` with an address, or an https URL.
std::string CheckPushContact(std::string_view contact);

// The board's public address as the sysop gives it (`https://bbs.example.org`, a port, a trailing `/`),
// as an origin: scheme, host and a port that is not the scheme's own. nullopt, with *why, for anything
// else (another scheme, a user, a path: the sysop's page is at /sysop of the address, nowhere else).
std::optional<std::string> PublicOrigin(std::string_view url, std::string* why);

// The address for links when the sysop named none: the web side's own (`--web`, or the socket systemd
// passed), over http, or https where the port speaks TLS itself; a wildcard address (every interface)
// becomes `hostName`, the machine's name.
std::string WebSideUrl(std::string_view address, int port, std::string_view hostName, bool tls = false);

// The sysop's page on a node: URL/sysop#node=N.
std::string SysopPageUrl(std::string_view publicUrl, int node);

// The host of an address (`[::1]` with its brackets).
std::string HostOfUrl(std::string_view publicUrl);

}  // namespace frundak::console::push
