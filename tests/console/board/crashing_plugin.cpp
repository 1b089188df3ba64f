// A plug-in file that crashes as it loads (its initialiser faults before dlopen returns): what a bad
// build copied over the plug-in while the board runs does to every node that loads it.
#include <csignal>

#include "host/host_api.h"

namespace {

__attribute__((constructor)) void CrashAsItLoads() { std::raise(SIGSEGV); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int PluginAttach(const HostTables* /*tables*/,
                                                        const PcPlatform* /*pc*/) {
    return 0;
}

__attribute__((visibility("default"))) int PluginMain(int /*argc*/, char** /*argv*/) { return 0; }

}  // extern "C"
