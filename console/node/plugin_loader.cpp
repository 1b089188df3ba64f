#include "node/plugin_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <utility>

namespace frundak::console {

PluginFile::~PluginFile() {
    if (handle != nullptr) dlclose(handle);
}

PluginFile::PluginFile(PluginFile&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)),
      attach(other.attach),
      main(other.main),
      name(std::move(other.name)) {}

PluginFile& PluginFile::operator=(PluginFile&& other) noexcept {
    if (this != &other) {
        if (handle != nullptr) dlclose(handle);
        handle = std::exchange(other.handle, nullptr);
        attach = other.attach;
        main = other.main;
        name = std::move(other.name);
    }
    return *this;
}

bool PluginFile::Open(const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code fsError;
    if (!fs::exists(path, fsError)) {
        *error = path + ": no such plug-in file (--plugin names another)";
        return false;
    }
    if (!fs::is_regular_file(path, fsError)) {
        *error = path + ": is no file";
        return false;
    }
    // dlopen looks a name without a slash up in the library path; the node means the file itself.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    void* opened = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (opened == nullptr) {
        const char* why = dlerror();
        *error = path + ": cannot be loaded as a plug-in (" + (why != nullptr ? why : "unknown reason") + ")";
        return false;
    }
    auto attachFn = reinterpret_cast<PluginAttachFn>(dlsym(opened, "PluginAttach"));
    auto mainFn = reinterpret_cast<PluginMainFn>(dlsym(opened, "PluginMain"));
    if (attachFn == nullptr || mainFn == nullptr) {
        *error = path + ": is no Frundak plug-in (it does not export " +
                 (attachFn == nullptr ? "PluginAttach" : "PluginMain") + ")";
        dlclose(opened);
        return false;
    }
    if (handle != nullptr) dlclose(handle);
    handle = opened;
    attach = attachFn;
    main = mainFn;
    name = fs::path(path).stem().string();
    return true;
}

}  // namespace frundak::console
