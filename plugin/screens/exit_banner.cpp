// The exit animation on a cleared screen: the banner fades in on row 1, a colour shimmer runs across it
// one letter at a time, it fades out again and the screen is cleared.
#include "screens/exit_banner.h"

#include <cstdint>
#include <cstring>

#include "host/host.h"
#include "term/screen.h"

namespace frundak {

const char kExitBanner[] = "FRuNDaK v1.0 - a split-screen sysop chat";

namespace {

constexpr int16_t kBannerColumn = 1;
constexpr int16_t kBannerRow = 1;
constexpr int kPauseDelays = 3;

constexpr int16_t kFadeIn[] = {8, 7, 15};
constexpr int16_t kFadeOut[] = {7, 8};
// Each letter runs through these and ends in white before the next one starts.
constexpr int16_t kShimmer[] = {11, 3, 9, 1, 9, 3, 11, 15};

void Pause(const ChatConfig& config) {
    for (int i = 0; i < kPauseDelays; ++i) BusyWait(config.delay);
}

void ShowBanner(const ChatConfig& config, const char* banner, int16_t colour) {
    SetColour(colour);
    MoveCursor(kBannerColumn, kBannerRow);
    HostPrintf("%s", banner);
    Pause(config);
}

}  // namespace

void PlayExitBanner(const ChatConfig& config, const char* banner) {
    ClearScreen();
    Pause(config);
    for (int16_t colour : kFadeIn) ShowBanner(config, banner, colour);

    const std::size_t length = std::strlen(banner);
    for (std::size_t i = 0; i < length; ++i) {
        for (int16_t colour : kShimmer) {
            MoveCursor(static_cast<int16_t>(kBannerColumn + i), kBannerRow);
            BusyWait(config.delay);
            SetColour(colour);
            HostPrintf("%c", banner[i]);
        }
    }
    Pause(config);

    for (int16_t colour : kFadeOut) ShowBanner(config, banner, colour);
    ClearScreen();
}

}  // namespace frundak
