#include "host_log.h"

namespace frundak::console {

std::string FormatLogLine(std::time_t when, int level, std::string_view text) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line = std::string(stamp) + " [" + std::to_string(level) + "] ";
    for (unsigned char ch : text) line += ch < 0x20 || ch == 0x7F ? '?' : static_cast<char>(ch);
    return line;
}

HostLog::HostLog(const std::string& logPath) : path(logPath), file(std::fopen(logPath.c_str(), "a")) {}

HostLog::~HostLog() {
    if (file != nullptr) std::fclose(file);
}

void HostLog::Write(int level, std::string_view text) {
    if (file == nullptr) return;
    const std::string line = FormatLogLine(std::time(nullptr), level, text);
    std::fprintf(file, "%s\n", line.c_str());
    std::fflush(file);
}

}  // namespace frundak::console
