// The loader: opens the plug-in file with dlopen and finds its two exports. The node fills the tables
// and calls them; a file that is missing or is no plug-in is one clear error naming the file. Before the
// file is mapped its ELF headers are checked: a file cut short or of another machine is refused.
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
    void* handle = nullptr;
    PluginAttachFn attach = nullptr;
    PluginMainFn main = nullptr;
    std::string name;
};

}  // namespace frundak::console
