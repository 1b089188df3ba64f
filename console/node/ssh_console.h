// The sysop's console over SSH: a call that logged in with one of the sysop's keys gets the console
// instead of a node. The console is `frundak-host sysop` itself, on a pseudo-terminal of its own, and the
// node relays between that terminal and the SSH channel; so it is the console of any terminal in
// everything (its state machine, the link protocol, the access rules, the board's run folder watched),
// and its window is the client's: the pty request sizes the terminal, a window change resizes it and
// tells the console with SIGWINCH as a terminal's window would.
//
// It ends by the console's Q (its terminal closes, and the channel with it), by the client's hang-up
// (the console's terminal is hung up, and the console killed if it does not go by itself) or by the
// node's stop signal (the console is ended, its last output relayed, and the sysop told why). The
// console is reaped before this returns, and a node that dies closes the console's terminal, which ends
// it too: nothing is left running.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/ssh_transport.h"

namespace frundak::console {

struct SshConsoleSettings {
    std::string program;            // the host's own program (/proc/self/exe)
    std::vector<std::string> argv;  // argv[0] first: `frundak-host sysop --run DIR --data DIR`
    std::string stopping;           // said to the sysop after the console ended for the node's stop
    std::function<void(int level, std::string_view text)> log;
};

// Takes the SSH handshake as far as the authentication, so that the node knows before anything else
// whether the call is the sysop's: true once one of the sysop's keys let it in. It stops as well when
// the session ended, the login's time ran out or the node was asked to stop; the call then finds it so.
// The transport is an SshTransport from the SSH module, driven through the transport's seam; `login`
// tells its login's state (SshTransport's, read in the module), so that the node links no libssh.
bool AwaitSysopLogin(Transport& transport, const std::function<SshLogin()>& login);

// Serves the console on the caller's transport (logged in, its shell perhaps still to come) until it
// ends; the node's exit code (link/node_exit.h): goodbye for the console's Q, a lost line for the
// client's hang-up, stopped for the node's stop signal, failed when the console could not start.
int RunSshConsole(Transport& transport, const SshConsoleSettings& settings);

}  // namespace frundak::console
