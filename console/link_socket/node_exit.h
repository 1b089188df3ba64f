// How a node process tells the board why its call ended: its exit code. The node includes this too, so
// both sides read the same numbers. A node that dies by a signal has crashed (or was stopped by the
// board); any code not listed here is a failure the board logs with its number.
#pragma once

namespace frundak::console {

inline constexpr int kNodeExitGoodbye = 0;     // the caller said goodbye
inline constexpr int kNodeExitFailed = 1;      // the node could not serve the call (options, plug-in)
inline constexpr int kNodeExitHangUp = 10;     // the sysop hung up (Alt-H)
inline constexpr int kNodeExitLostLine = 11;   // the caller's line dropped
inline constexpr int kNodeExitIdle = 12;       // the caller was let go for idling
inline constexpr int kNodeExitLockedOut = 13;  // the caller was locked out, or refused as locked out
inline constexpr int kNodeExitStopped = 14;    // SIGTERM, SIGHUP or SIGINT: the node saved and left

}  // namespace frundak::console
