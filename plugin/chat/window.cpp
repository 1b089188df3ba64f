// Stub: to be written.
#include "chat/window.h"

namespace frundak {
ChatWindow MakeSysopPane(const ChatConfig& config) {
    ChatWindow pane;
    pane.colourSet = &config.colorb;
    return pane;
}
ChatWindow MakeCallerPane(const ChatConfig& config) {
    ChatWindow pane;
    pane.firstRow = kCallerFirstRow;
    pane.selector = kCallerSelector;
    pane.colourSet = &config.colora;
    return pane;
}
void ClearPane(ChatWindow&) {}
void TypeKey(const ChatConfig&, ChatWindow&, uint8_t, int16_t) {}
void ScrollPane(ChatWindow&, int16_t) {}
}  // namespace frundak
