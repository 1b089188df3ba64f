#include "functions/menu_functions.h"

#include <exception>
#include <string>

#include "functions/file_send.h"
#include "functions/message_writer.h"
#include "functions/text_show.h"
#include "node/host_log.h"

namespace frundak::console {
namespace {

constexpr int kMessageWriter = 27;
constexpr int kFileSend = 32;
constexpr int kTextShow = 39;

}  // namespace

int RunMenuFunction(NodeIo& io, int number, const char* data) {
    std::string_view text = data != nullptr ? data : "";
    // A fault in one function ends that function, not the call; a lost line (CarrierLost) goes on.
    try {
        switch (number) {
            case kMessageWriter:
                RunMessageWriter(io, text);
                break;
            case kFileSend:
                RunFileSend(io, text);
                break;
            case kTextShow:
                RunTextShow(io, text);
                break;
            default:
                io.Log(kLogNote, "Menu function " + std::to_string(number) + " is not provided here");
        }
    } catch (const std::exception& error) {
        io.Log(kLogError, "Menu function " + std::to_string(number) + " failed: " + error.what());
    }
    return 0;
}

}  // namespace frundak::console
