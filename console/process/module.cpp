/*
 * Finds a shared object beside the program or in the library folder, loads it with dlopen and
 * hands out the table its entry function returns. ModuleTable keeps each result in a map under one
 * mutex, failures included, so a name is tried once per process and later calls repeat the first
 * outcome.
 */
#include "process/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace frundak::console {

namespace {

struct Loaded {
    const void* table = nullptr;
    std::string error;
};

std::string ProgramFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    // A program directly under the root gives "", which still works because ModulePath appends a
    // part that starts with a slash.
    return slash == std::string::npos ? "." : program.substr(0, slash);
}

std::string FileName(std::string_view name) { return "frundak-" + std::string(name) + ".so"; }

Loaded Load(std::string_view name, const char* entry) {
    std::string missing;
    const std::string path = ModulePath(name, &missing);
    if (path.empty()) return {nullptr, missing};
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at some
    // later call. The handle is never closed, which keeps the table and its functions mapped.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        return {nullptr, path + " cannot be loaded: " + (error != nullptr ? error : "unknown error")};
    }
    using Entry = const void* (*)();
    const auto function = reinterpret_cast<Entry>(dlsym(handle, entry));
    if (function == nullptr) return {nullptr, path + " is no module of this version (no " + entry + ")"};
    return {function(), ""};
}

}  // namespace

// The first file that exists wins, and only its existence is tested: a broken file beside the
// program is reported by Load, without a try of the second folder.
std::string ModulePath(std::string_view name, std::string* error) {
    const std::string folder = ProgramFolder();
    const std::string file = FileName(name);
    for (const char* under : {"/", "/../lib/frundak/"}) {
        std::string path = folder;
        path.append(under).append(file);
        if (access(path.c_str(), F_OK) == 0) return path;
    }
    if (error != nullptr)
        *error = file + " is installed neither in " + folder + " nor in " + folder + "/../lib/frundak";
    return "";
}

const void* ModuleTable(std::string_view name, const char* entry, std::string* error) {
    static std::mutex guard;
    static std::map<std::string, Loaded, std::less<>> modules;
    const std::lock_guard<std::mutex> hold(guard);
    auto found = modules.find(name);
    if (found == modules.end()) {
        // The lock is held during the load, so a second thread asking for the same module waits
        // for the result. The key is the name alone: the `entry` of the first call decides.
        found = modules.emplace(std::string(name), Load(name, entry)).first;
    }
    if (found->second.table == nullptr && error != nullptr) *error = found->second.error;
    return found->second.table;
}

}  // namespace frundak::console
