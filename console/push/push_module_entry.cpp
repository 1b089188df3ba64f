// The entry of frundak-push.so: its table, the real PushOrigin and SendPush.
#include "push/push_addresses.h"
#include "push/push_module.h"
#include "push/vapid.h"

namespace {

namespace push = frundak::console::push;
const push::PushModule kTable{push::PushOrigin, push::SendPush, push::OutcomeWord, push::CheckPushContact,
                              push::PublicOrigin};

}  // namespace

extern "C" const void* frundak_module_push() { return &kTable; }
