// Marks the output at every pacing delay, so that a test can look at the screen as it stood at any step
// of an animation: Replay(k) is the local screen at the (k + 1)-th delay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/host.h"
#include "test_host.h"

namespace frundak::testing {

class PacedOutput {
public:
    explicit PacedOutput(TestHost& testHost) : host(testHost), platform(testHost.Platform()) {
        active = this;
        platform.Spin = [](uint64_t steps) {
            active->marks.push_back(active->host.localOutput.size());
            active->host.Platform().Spin(steps);
        };
        AttachHost(&host.Tables(), &platform);
    }
    ~PacedOutput() {
        AttachHost(&host.Tables(), &host.Platform());
        active = nullptr;
    }
    PacedOutput(const PacedOutput&) = delete;
    PacedOutput& operator=(const PacedOutput&) = delete;

    // The delays marked since the last Restart (or since construction).
    int Delays() const { return static_cast<int>(marks.size()) - first; }
    void Restart() { first = static_cast<int>(marks.size()); }

    // A fresh screen fed with everything sent before the (delay + 1)-th delay since Restart.
    std::unique_ptr<ScreenModel> Replay(int delay) const {
        auto screen = std::make_unique<ScreenModel>();
        screen->Feed(std::string_view(host.localOutput).substr(0, marks.at(first + delay)));
        return screen;
    }

private:
    static inline PacedOutput* active = nullptr;
    TestHost& host;
    PcPlatform platform;
    std::vector<std::size_t> marks;
    int first = 0;
};

// The colour in effect and the cursor: prints a probe character and reads back its cell.
struct Pen {
    Position cursor;
    int colour;
    int background;
    bool operator==(const Pen&) const = default;
};

inline void PrintTo(const Pen& pen, std::ostream* os) {
    *os << "cursor (" << pen.cursor.column << ", " << pen.cursor.row << "), colour " << pen.colour << " on "
        << pen.background;
}

inline Pen ProbePen(TestHost& host) {
    Position at = host.local.Cursor();
    HostPrintf("#");
    return Pen{at, host.local.Colour(at.column, at.row), host.local.Background(at.column, at.row)};
}

}  // namespace frundak::testing
