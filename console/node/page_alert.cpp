#include "node/page_alert.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace frundak::console {

std::string PageLogText(const PageRecord& page) {
    const std::string who = page.caller.empty() ? "a caller without a name" : page.caller;
    return "Page by " + who + " (" + page.address + "): " + std::string(PageOutcomeText(page.outcome)) +
           "; " + (page.reason.empty() ? std::string("no reason given") : "reason \"" + page.reason + "\"");
}

PushReach PagePushReach(link::Availability said, bool withinHours) {
    switch (said) {
        case link::Availability::Away:
            return PushReach::Nobody;
        case link::Availability::Available:
            return PushReach::Everyone;
        case link::Availability::ByTheHours:
            break;
    }
    return withinHours ? PushReach::Everyone : PushReach::AnyHourOnly;
}

PageAlert::PageAlert(PageAlertSettings value, HostLog& logRef) : settings(std::move(value)), log(logRef) {
    if (!settings.hookProgram.empty() || !settings.push.program.empty())
        hook = std::make_unique<PageHook>(settings.hookProgram);
}

PageAlert::~PageAlert() { Ended(); }

void PageAlert::Started(std::string_view caller, std::string_view reason) {
    if (!settings.flagFile.empty() && !flagged) {
        const int fd = open(settings.flagFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        flagged = fd >= 0;
        if (fd >= 0) close(fd);
        if (!flagged) log.Write(kLogError, "The page flag " + settings.flagFile + " cannot be made");
    }
    if (!hook) return;
    const PageHookValues values{settings.node, std::string(caller), std::string(reason), settings.sysopUrl};
    std::string error;
    if (!settings.hookProgram.empty() && !hook->Start(values, KeyClock::now(), &error))
        log.Write(kLogError, "The page hook cannot be started: " + error);
    if (settings.push.program.empty()) return;
    const PushReach reach = settings.push.reach ? settings.push.reach() : PushReach::Everyone;
    if (reach == PushReach::Nobody) {
        log.Write(kLogNote, "No push of the page: a console said the sysop is away");
        return;
    }
    Push("page", reach, values);
}

void PageAlert::MessageLeft(std::string_view caller, std::string_view subject) {
    if (settings.push.program.empty()) return;
    Push("message", PushReach::Everyone,
         PageHookValues{settings.node, std::string(caller), std::string(subject), settings.sysopUrl});
}

void PageAlert::Push(const char* kind, PushReach reach, const PageHookValues& values) {
    PageChild child{settings.push.program, settings.push.argv, "The push", settings.push.limit};
    child.argv.insert(child.argv.end(), {"--kind", kind});
    if (reach == PushReach::AnyHourOnly) child.argv.emplace_back("--outside-hours");
    std::string error;
    if (!hook->StartChild(child, values, KeyClock::now(), &error))
        log.Write(kLogError, "The push to the sysop's browsers cannot be started: " + error);
}

void PageAlert::Ended() {
    if (!flagged) return;
    unlink(settings.flagFile.c_str());
    flagged = false;
}

void PageAlert::Over(PageRecord page) {
    page.node = settings.node;
    log.Write(kLogNote, PageLogText(page));
    if (settings.dataFolder.empty()) return;
    const std::vector<std::string> files = PageLogFiles(settings.dataFolder, settings.spareFolder);
    const std::optional<std::string> kept = KeepPage(page, files);
    if (!kept) {
        log.Write(kLogError, "The page could not be kept in " + files.front() +
                                 (files.size() > 1 ? " or " + files.back() : "") +
                                 ": the line above is all there is of it");
    } else if (*kept != files.front()) {
        log.Write(kLogError, "The page is kept in " + *kept + ": " + files.front() + " takes nothing");
    }
}

void PageAlert::Want(io::Wants& wants) {
    if (!hook) return;
    hook->Watch(wants);
    wants.Due(hook->NextPoll());
}

// Called when a run ended or one's time came: both are what Poll looks at.
void PageAlert::Ready(std::span<const pollfd> /*got*/, io::Clock::time_point now) {
    if (hook && hook->Running()) Reap(now);
}

void PageAlert::Reap(KeyClock::time_point now) {
    for (const PageHookEnd& end : hook->Poll(now)) log.Write(end.timedOut ? kLogError : kLogNote, end.text);
}

}  // namespace frundak::console
