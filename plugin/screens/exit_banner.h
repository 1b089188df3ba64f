// The exit animation: the banner fades in on row 1, shimmers letter by letter and fades out.
#pragma once

#include "host/chat_config.h"

namespace frundak {

// The text shown as the chat ends: the name and version, then a credit, on one row.
extern const char kExitBanner[];

// 21 + 8 * strlen(banner) pacing delays; the screen is cleared at the end.
void PlayExitBanner(const ChatConfig& config, const char* banner);

}  // namespace frundak
