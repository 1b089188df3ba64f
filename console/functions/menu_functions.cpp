#include "functions/menu_functions.h"

#include <exception>
#include <string>

#include "functions/file_send.h"
#include "functions/message_writer.h"
#include "functions/text_show.h"
#include "host/host_api.h"

namespace frundak::console {
namespace {}  // namespace

int RunMenuFunction(NodeIo& io, int number, const char* data) {
    std::string_view text = data != nullptr ? data : "";
    // A fault in one function ends that function, not the call; a lost line (CarrierLost) goes on.
    try {
        switch (number) {
            case HostFunctionMessageWriter:
                RunMessageWriter(io, text);
                break;
            case HostFunctionSendFile:
                RunFileSend(io, text);
                break;
            case HostFunctionShowFile:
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
