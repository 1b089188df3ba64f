#include "proc_figures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace frundak::e2e {
namespace {

std::filesystem::path ProcOf(pid_t pid) { return "/proc/" + std::to_string(pid); }

// "pid (name) state ppid ...": the name may hold spaces and parentheses, so the fields after it are
// read from past its last closing parenthesis. Field 3 is the state.
std::vector<std::string> StatFields(const std::filesystem::path& stat) {
    std::ifstream file(stat);
    std::string line;
    std::vector<std::string> fields;
    if (!std::getline(file, line)) return fields;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return fields;
    std::istringstream rest(line.substr(close + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

constexpr std::size_t kParentField = 1;  // counted from the state
constexpr std::size_t kUtimeField = 11;
constexpr std::size_t kStimeField = 12;

long KbOf(const std::filesystem::path& file, const std::string& key) {
    std::ifstream in(file);
    long total = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key)) total += std::atol(line.c_str() + key.size());
    }
    return total;
}

}  // namespace

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::vector<std::string> fields = StatFields(entry.path() / "stat");
        if (fields.size() > kParentField && std::atoi(fields[kParentField].c_str()) == parent)
            children.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
    }
    return children;
}

long CpuTicks(pid_t pid) {
    const std::vector<std::string> fields = StatFields(ProcOf(pid) / "stat");
    if (fields.size() <= kStimeField) return 0;
    return std::atol(fields[kUtimeField].c_str()) + std::atol(fields[kStimeField].c_str());
}

char StateOf(pid_t pid) {
    const std::vector<std::string> fields = StatFields(ProcOf(pid) / "stat");
    return fields.empty() || fields[0].empty() ? '\0' : fields[0][0];
}

long ResidentKb(pid_t pid) { return KbOf(ProcOf(pid) / "status", "VmRSS:"); }

long UniqueKb(pid_t pid) {
    const std::filesystem::path rollup = ProcOf(pid) / "smaps_rollup";
    return KbOf(rollup, "Private_Clean:") + KbOf(rollup, "Private_Dirty:");
}

int OpenDescriptors(pid_t pid) {
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(ProcOf(pid) / "fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count;
}

}  // namespace frundak::e2e
