// A plug-in file whose attach step refuses every host: what a broken build or the wrong file looks like
// to the board.
#include "host/host_api.h"

extern "C" {

__attribute__((visibility("default"))) int PluginAttach(const HostTables* /*tables*/,
                                                        const PcPlatform* /*pc*/) {
    return 1;
}

__attribute__((visibility("default"))) int PluginMain(int /*argc*/, char** /*argv*/) { return 0; }

}  // extern "C"
