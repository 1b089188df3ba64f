// Cuts the test host's output into the pieces a node sends between two flushes: a node flushes before
// every wait for a key, every pacing delay and every menu function, and when the run returns. A menu
// function's own output (a file shown, a transfer) is marked as foreign: it reaches the screen past
// whatever the node puts in front of the plug-in's output.
//
//   TestHost host;
//   FlushRecorder recorder(host);
//   host.Run({"frundak"});
//   for (const OutputPiece& piece : recorder.Pieces(Side::Caller)) ...
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "test_host.h"

namespace frundak::testing {

// The fourteen colours of the shipped sample configuration (colora1..7, colorb1..7), for runs whose
// bytes should be the sample's.
const std::map<std::string, std::string>& SampleColours();

struct OutputPiece {
    std::string bytes;
    bool foreign = false;  // written by a menu function, not by the plug-in
};

class FlushRecorder {
public:
    explicit FlushRecorder(TestHost& host);
    ~FlushRecorder();
    FlushRecorder(const FlushRecorder&) = delete;
    FlushRecorder& operator=(const FlushRecorder&) = delete;

    // Everything sent to one screen so far, each piece ending at a flush (the last at the end of output).
    std::vector<OutputPiece> Pieces(Side side) const;

    // Used by the wrapped operations.
    static FlushRecorder& Active();
    void Mark(bool foreign = false);
    const TestHost& Host() const { return host; }

private:
    struct Cut {
        std::size_t local;
        std::size_t caller;
        bool foreign;  // the bytes since the cut before were foreign
    };

    TestHost& host;
    HostTables tables;
    PcPlatform platform;
    std::vector<Cut> cuts;
};

}  // namespace frundak::testing
