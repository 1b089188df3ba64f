// The sysop link's framing: what a node and a sysop console say to each other over the node's Unix
// socket. A frame is a type byte, a payload length (4 bytes, big-endian) and the payload; numbers in a
// payload are big-endian, a text is a 2-byte length and its bytes (code page 437 where it is the caller's).
//
// node -> console: hello, the present screen, the live output, state changes, tones, bells, whether
// this console holds the keyboard, and notices for this console alone. console -> node: keys, attach, detach,
// the sysop's availability. A connection starts at the node list (hello and states only); Attach asks for the
// present screen, the live output and the keyboard (or read-only), Detach goes back to the list.
//
// Sans-I/O: the encoder gives bytes, the decoder takes bytes in any split and gives whole messages. A
// frame that is too long, of an unknown type or with a malformed payload is an error that ends the
// connection; the decoder then takes nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/dos_screen.h"
#include "link/node_state.h"

namespace frundak::console::link {

// The longest payload either side accepts; a longer live output goes out in several frames.
inline constexpr std::size_t kMaxPayload = 256 * 1024;
inline constexpr std::size_t kFrameHeader = 5;

struct Hello {
    int node = 0;
    std::string callerName;     // code page 437; empty while nobody is logged in
    std::string callerAddress;  // empty without a caller
    Charset callerCharset = Charset::Cp437;
    NodeState state = NodeState::Waiting;
    std::string reason;          // of a page
    uint32_t onlineSeconds = 0;  // how long the call has lasted
    bool operator==(const Hello&) const = default;
};

// The bytes that redraw the node's present screen on a UTF-8 ANSI terminal.
struct Screen {
    std::string terminalBytes;
    bool operator==(const Screen&) const = default;
};

// The sysop's screen output as the plug-in and the node printed it: code page 437 with DOS ANSI.
struct Output {
    std::string dosBytes;
    bool operator==(const Output&) const = default;
};

struct StateChange {
    NodeState state = NodeState::Waiting;
    std::string reason;  // of a page, code page 437
    bool operator==(const StateChange&) const = default;
};

struct Tone {
    uint16_t hz = 0;  // 0 is a rest
    uint16_t ms = 0;
    bool operator==(const Tone&) const = default;
};

struct Bell {
    bool operator==(const Bell&) const = default;
};

// Whether this attached console's keys reach the node.
struct Keyboard {
    bool held = false;  // false: read-only, another console holds the keyboard
    bool operator==(const Keyboard&) const = default;
};

// A PC key: a character of code page 437 in the low byte, or an extended key with its scan code high
// and 0 low (Alt-C is 0x2E00).
struct Key {
    uint16_t code = 0;
    bool operator==(const Key&) const = default;
};

struct Attach {
    bool operator==(const Attach&) const = default;
};

struct Detach {
    bool operator==(const Detach&) const = default;
};

// The node's status line for the bottom row of the sysop's screen: 80 characters of code page 437, or
// empty while it is hidden (the chat hides it). The console draws it over the node's bottom row.
struct StatusRow {
    std::string text;
    bool operator==(const StatusRow&) const = default;
};

// A line for this console's bottom row, for a moment: what the node tells this console alone (its keys
// come faster than the node takes them). Code page 437.
struct Notice {
    std::string text;
    bool operator==(const Notice&) const = default;
};

// Whether the sysop at this console takes pages: by the chat hours, or turned over for as long as this
// console is connected.
enum class Availability : uint8_t { ByTheHours = 0, Available, Away };

struct SysopAvailability {
    Availability availability = Availability::ByTheHours;
    bool operator==(const SysopAvailability&) const = default;
};

using Message = std::variant<Hello, Screen, Output, StateChange, Tone, Bell, Keyboard, Key, Attach, Detach,
                             StatusRow, SysopAvailability, Notice>;

// Appends the frame of a message. A payload over kMaxPayload is cut to it; Output is to be split first.
void EncodeFrame(const Message& message, std::string& out);
std::string EncodeFrame(const Message& message);

class FrameDecoder {
public:
    // Decodes what the bytes complete. False once a bad frame came; Error() then says what was wrong.
    bool Feed(std::string_view bytes, std::vector<Message>& out);
    bool Failed() const { return !error.empty(); }
    const std::string& Error() const { return error; }

private:
    bool Complete(std::vector<Message>& out);

    std::string pending;
    std::string error;
};

}  // namespace frundak::console::link
