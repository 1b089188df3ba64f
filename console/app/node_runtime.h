// A node's run-time, put together once for every kind of node process (a node of the board, a door, the
// local run): the channels on the sysop's side, the page alert, the chat transcript, the host services,
// and the plug-in attached to them. What differs between the kinds is in NodeRuntimeSettings.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/node_setup.h"

namespace frundak::console {

struct NodeRuntimeSettings {
    int node = 0;
    // The sysop alone on this terminal: no page alert, no transcript, no spare folder; the plug-in knows
    // the sysop is its only user.
    bool local = false;
    std::string pageFlagFile;  // the board's own page flag while a page rings (a door's); may be empty
    bool transcripts = false;
};

class NodeRuntime {
public:
    // link: the sysop's side when it is the link (its availability says whether a page rings); null for
    // the local run.
    NodeRuntime(const HostOptions& options, NodeSetup& setup, SysopSide& sysop, const LinkSysop* link,
                const NodeRuntimeSettings& settings);
    ~NodeRuntime();
    NodeRuntime(const NodeRuntime&) = delete;
    NodeRuntime& operator=(const NodeRuntime&) = delete;

    // Attaches the plug-in to the services; empty when it took them, else the error to tell.
    std::string AttachPlugin();

    NodeChannels& Channels() { return channels; }
    HostServices& Services() { return *services; }
    PageAlert* Alert() { return alert ? &*alert : nullptr; }  // null for the local run

private:
    ServiceSettings ServicesFor(const HostOptions& options, const NodeRuntimeSettings& settings);

    NodeSetup& setup;
    std::string pluginFile;
    SysopSide& sysop;
    const LinkSysop* link;
    NodeChannels channels;
    std::optional<PageAlert> alert;
    std::optional<ChatRecord> record;
    std::unique_ptr<HostServices> services;
};

// A node's run-time with the sysop on the link (node<N>.sock in the run folder, opened as `who`: "Node
// 3"); null when the link cannot be opened, with the fault logged and said in *error.
struct LinkedRuntime {
    std::unique_ptr<LinkSysop> sysop;
    std::unique_ptr<NodeRuntime> runtime;
};
LinkedRuntime OpenLinkedRuntime(const HostOptions& options, NodeSetup& setup,
                                const NodeRuntimeSettings& settings, const std::string& who,
                                std::string* error);

}  // namespace frundak::console
