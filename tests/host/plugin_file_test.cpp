// The plug-in file itself: what it does when executed, and what it exports.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

struct Outcome {
    std::string output;
    int exitCode;
};

Outcome RunCommand(const std::string& command) {
    Outcome outcome{"", -1};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[256];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
    int status = pclose(pipe);
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

TEST(PluginFile, ExecutedDirectlyNamesItsSdkAndExitsWithOne) {
    Outcome outcome = RunCommand(std::string("'") + FRUNDAK_PLUGIN_PATH + "'");
    EXPECT_EQ(outcome.output, "ProBoard SDK 2.01\r\n");
    EXPECT_EQ(outcome.exitCode, 1);
}

TEST(PluginFile, ExportsOnlyTheTwoEntryPoints) {
    Outcome outcome =
        RunCommand(std::string("nm -D --defined-only '") + FRUNDAK_PLUGIN_PATH + "' | awk '{print $NF}'");
    ASSERT_EQ(outcome.exitCode, 0);
    std::set<std::string> symbols;
    std::size_t start = 0;
    while (start < outcome.output.size()) {
        std::size_t end = outcome.output.find('\n', start);
        if (end == std::string::npos) end = outcome.output.size();
        if (end > start) symbols.insert(outcome.output.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(symbols, (std::set<std::string>{"PluginAttach", "PluginMain"}));
}

}  // namespace
