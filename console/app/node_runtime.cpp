/*
 * Builds everything a node needs to serve its plug-in, each part on the ones before it: the
 * channels on the sysop's side, the page alert wired into them, the transcript, then the host
 * services whose callbacks reach all of these. Attaching the plug-in is a later, separate call
 * that can fail with a text. OpenLinkedRuntime first opens the sysop's link and then builds the
 * run-time on it, so the link has to outlive the run-time.
 */
#include "app/node_runtime.h"

#include "app/push_command.h"

namespace frundak::console {

NodeRuntime::NodeRuntime(const HostOptions& options, NodeSetup& setupRef, SysopSide& sysopRef,
                         const LinkSysop* linkSysop, const NodeRuntimeSettings& settings)
    : setup(setupRef),
      pluginFile(options.pluginFile),
      sysop(sysopRef),
      link(linkSysop),
      channels(sysop, *setup.log, options.configFolder, options.dataFolder) {
    // Without the alert a local run has no page callbacks either: ServicesFor sets them only when
    // the alert exists.
    if (!settings.local) {
        channels.SetSpareFolder(options.runFolder);
        alert.emplace(
            PageAlertSettings{settings.node, options.onPage, settings.pageFlagFile, options.dataFolder,
                              options.runFolder, SysopUrlOf(options, settings.node),
                              PagePushOf(options, settings.node, link)},
            *setup.log);
        channels.AddSource(*alert);
        channels.OnMessageLeft(
            [this](std::string_view subject) { alert->MessageLeft(channels.CallerName(), subject); });
    }
    if (settings.transcripts) record.emplace(ChatRecordSettings{options.dataFolder, settings.node}, channels);
    // Comes last because ServicesFor looks at alert and record: made earlier, the services would
    // lack their page and chat events.
    services = std::make_unique<HostServices>(channels, ServicesFor(options, settings));
}

NodeRuntime::~NodeRuntime() {
    // Members go in reverse order, so the alert dies before the channels; it is taken out of them
    // first, or they would keep a dead source.
    if (alert) channels.RemoveSource(*alert);
}

ServiceSettings NodeRuntime::ServicesFor(const HostOptions& options, const NodeRuntimeSettings& settings) {
    ServiceSettings made{
        options.configFolder, options.spinNanoseconds, settings.local, {}, setup.sampleFolder};
    if (alert) made.page = PageEventsFor(sysop, *alert, channels);
    if (link != nullptr) made.away = AwayNoticeFor(options, *link);
    if (record) made.chat = ChatEventsFor(*record);
    if (!settings.local) made.sysopNotice = [this](std::string_view text) { sysop.Notice(text); };
    return made;
}

std::string NodeRuntime::AttachPlugin() {
    if (setup.plugin.Attach(services->Tables(), services->Platform()) == 0) return {};
    return pluginFile + ": the plug-in refused to attach";
}

LinkedRuntime OpenLinkedRuntime(const HostOptions& options, NodeSetup& setup,
                                const NodeRuntimeSettings& settings, const std::string& who,
                                std::string* error) {
    LinkedRuntime made;
    made.sysop = OpenLinkSysop(options, settings.node, *setup.log, who, error);
    if (!made.sysop) return made;
    made.runtime = std::make_unique<NodeRuntime>(options, setup, *made.sysop, made.sysop.get(), settings);
    return made;
}

}  // namespace frundak::console
