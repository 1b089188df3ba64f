// A node for the functions' tests: keys from a script, the two screens as screen models, the log kept,
// and the caller's raw line handed to the test. A wait on an empty script is the caller hanging up. Its
// loop serves the sources a function adds (a transfer program's pipes) in steps of a few milliseconds,
// asking the test's raw line between them.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "functions/node_io.h"
#include "io/loop.h"
#include "screen_model.h"

namespace frundak::console::testing {

class FakeNode : public NodeIo {
public:
    // --- the script ---
    void Caller(std::string_view keys);
    void Local(std::string_view keys);
    // Keys the sysop types only once a blocking wait finds no key left: an answer to a prompt, which a
    // poll in the meantime never sees.
    void LocalAnswer(std::string_view keys);

    // --- what the node holds ---
    std::string callerName = "Ann Example";
    std::string callerAddress = "192.0.2.7";
    std::string configFolder;
    std::string dataFolder;
    bool hasCaller = true;
    bool callerTakesFiles = true;                   // false: a caller on the board's web page
    std::function<void(std::string_view)> sendRaw;  // default: kept in rawSent
    std::function<std::string(std::chrono::milliseconds)> receiveRaw;  // default: nothing arrives
    std::function<void(std::size_t)> beforeKey;  // told how many keys were taken so far, before each wait

    // --- what the functions did ---
    frundak::testing::ScreenModel localScreen;
    frundak::testing::ScreenModel callerScreen;
    std::string callerOutput;  // every byte that reached the caller's screen
    std::string rawSent;
    std::vector<std::pair<int, std::string>> log;
    bool logTakes = true;                      // false: the log is on a full disk and keeps nothing
    bool Logged(std::string_view part) const;  // a log line holds the text
    std::deque<NodeKey> keys;
    std::deque<NodeKey> answers;
    std::size_t keysTaken = 0;

    // NodeIo
    void Write(std::string_view bytes) override;
    void WriteLocal(std::string_view bytes) override;
    void Flush() override {}
    NodeKey WaitKey() override;
    NodeKey WaitLocalKey() override;
    std::optional<NodeKey> PollKey(std::chrono::milliseconds timeout) override;
    void SendRaw(std::string_view bytes) override;
    std::string ReceiveRaw(std::chrono::milliseconds timeout) override;
    bool PumpUntil(std::chrono::steady_clock::time_point deadline,
                   const std::function<bool()>& done) override;
    void AddSource(io::Source& source) override { loop.Add(source); }
    void RemoveSource(io::Source& source) override { loop.Remove(source); }
    bool LocalKeyWaiting() const override {
        return std::any_of(keys.begin(), keys.end(),
                           [](const NodeKey& key) { return key.side == KeySide::Local; });
    }
    bool RawWaiting() const override { return !rawHeard.empty(); }
    bool HasCaller() const override { return hasCaller; }
    bool CallerTakesFiles() const override { return callerTakesFiles; }
    bool Log(int level, std::string_view text) override {
        if (!logTakes) return false;
        log.emplace_back(level, std::string(text));
        return true;
    }
    std::string CallerName() const override { return callerName; }
    std::string CallerAddress() const override { return callerAddress; }
    std::string ConfigFolder() const override { return configFolder; }
    std::string DataFolder() const override { return dataFolder; }

private:
    io::Loop loop;
    std::string rawHeard;  // what the test's raw line gave during a wait, not taken yet
};

}  // namespace frundak::console::testing
