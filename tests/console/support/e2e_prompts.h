// What the end-to-end tests read on the caller's and the sysop's screens at each step of a call: the
// node's own prompts, the plug-in's page bar and the texts of the test configuration (NodeFolders'
// frundak.ini, host_process.cpp), written once.
#pragma once

namespace frundak::e2e {

inline constexpr char kNamePrompt[] = "What is your name?";
inline constexpr char kMenuPrompt[] = "Your choice:";
inline constexpr char kPagePrompt[] = "(C) to Chat, (A) to Abort Page";  // on the sysop's screen
inline constexpr char kListTitle[] = "Frundak sysop console: the nodes";
inline constexpr char kWaitingScreen[] = "Waiting for a caller";  // the sysop's screen between calls
inline constexpr char kIdleEnd[] = "Idle time is up";             // a caller let go for typing nothing
// The test configuration's reason=, msg= and Greet= (put into the sysop's pane as the chat starts).
inline constexpr char kReasonPrompt[] = "Why do you page?";
inline constexpr char kMessageOffer[] = "Leave a message? (Y/N)";
inline constexpr char kGreeting[] = "Hi from the sysop";

}  // namespace frundak::e2e
