// The loader: opens the plug-in file with dlopen and finds its two exports. The node fills the tables
// and calls them; a file that is missing or is no plug-in is one clear error naming the file. Before the
// file is mapped its ELF headers are checked: a file cut short or of another machine is refused.
//
// What is loaded is a private copy of the bytes that were checked (an anonymous memory file), never the
// file itself: a new plug-in copied over the old file while calls run changes nothing under them.
#pragma once

#include <string>
#include <string_view>

#include "host/host_api.h"

namespace frundak::console {

// Why the bytes of a file are no whole shared object for this machine ("cut short: ..."), or empty
// when they are one: the ELF magic, word size, byte order, machine, type ET_DYN, and program headers,
// segments, section headers and sections that all lie inside the file.
std::string SharedObjectFault(std::string_view image);

class PluginFile {
public:
    PluginFile() = default;
    ~PluginFile();
    PluginFile(PluginFile&& other) noexcept;
    PluginFile& operator=(PluginFile&& other) noexcept;
    PluginFile(const PluginFile&) = delete;
    PluginFile& operator=(const PluginFile&) = delete;

    // Opens the file; on failure returns false and says why in *error ("FILE: what is wrong").
    bool Open(const std::string& path, std::string* error);

    const std::string& Name() const { return name; }  // argv[0]: the file's name without its extension
    int Attach(const HostTables* tables, const PcPlatform* pc) const { return attach(tables, pc); }
    int Main(int argc, char** argv) const { return main(argc, argv); }

private:
    void Close();

    void* handle = nullptr;
    int copyFd = -1;  // the private copy dlopen loaded, kept open while loaded: its name stays unique
    PluginAttachFn attach = nullptr;
    PluginMainFn main = nullptr;
    std::string name;
};

// Why the plug-in would fail a call: it cannot be loaded, it crashes or hangs as it loads, or its attach
// step refuses a host's tables (tried in a child process with tables that fill nothing, so the caller
// runs none of its code, and killed when it takes longer than a few seconds); empty when it attaches.
std::string PluginAttachFault(const std::string& path);

}  // namespace frundak::console
