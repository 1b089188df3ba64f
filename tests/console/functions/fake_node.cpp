#include "functions/fake_node.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace frundak::console::testing {

void FakeNode::Caller(std::string_view text) {
    for (char ch : text) keys.push_back({static_cast<uint8_t>(ch), KeySide::Caller});
}

void FakeNode::Local(std::string_view text) {
    for (char ch : text) keys.push_back({static_cast<uint8_t>(ch), KeySide::Local});
}

void FakeNode::LocalAnswer(std::string_view text) {
    for (char ch : text) answers.push_back({static_cast<uint8_t>(ch), KeySide::Local});
}

bool FakeNode::Logged(std::string_view part) const {
    for (const auto& entry : log) {
        if (entry.second.find(part) != std::string::npos) return true;
    }
    return false;
}

void FakeNode::Write(std::string_view bytes) {
    localScreen.Feed(bytes);
    callerScreen.Feed(bytes);
    callerOutput += bytes;
}

void FakeNode::WriteLocal(std::string_view bytes) { localScreen.Feed(bytes); }

NodeKey FakeNode::WaitKey() {
    if (beforeKey) beforeKey(keysTaken);
    ++keysTaken;
    if (keys.empty()) keys.swap(answers);
    if (keys.empty()) throw CarrierLost{};
    NodeKey key = keys.front();
    keys.pop_front();
    return key;
}

NodeKey FakeNode::WaitLocalKey() {
    for (int round = 0; round < 2; ++round) {
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            if (it->side == KeySide::Local) {
                NodeKey key = *it;
                keys.erase(it);
                return key;
            }
        }
        keys.insert(keys.end(), answers.begin(), answers.end());
        answers.clear();
    }
    throw CarrierLost{};
}

std::optional<NodeKey> FakeNode::PollKey(std::chrono::milliseconds) {
    if (keys.empty()) return std::nullopt;
    return WaitKey();
}

void FakeNode::SendRaw(std::string_view bytes) {
    if (sendRaw) {
        sendRaw(bytes);
    } else {
        rawSent += bytes;
    }
}

std::string FakeNode::ReceiveRaw(std::chrono::milliseconds timeout) {
    if (!rawHeard.empty()) return std::exchange(rawHeard, {});
    return receiveRaw ? receiveRaw(timeout) : std::string();
}

bool FakeNode::PumpUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) {
    constexpr auto kStep = std::chrono::milliseconds(5);
    for (;;) {
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        loop.Turn(std::min<std::chrono::nanoseconds>(deadline - now, kStep));
        if (receiveRaw) rawHeard += receiveRaw(std::chrono::milliseconds(0));
    }
}

}  // namespace frundak::console::testing
