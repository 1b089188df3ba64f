// Stub: to be written.
#include "lockouts.h"

namespace frundak::console {

LockoutStore::LockoutStore(const std::string&) {}
LockoutStore::~LockoutStore() = default;
bool LockoutStore::IsLockedOut(std::string_view, std::string_view) const { return false; }
void LockoutStore::LockOut(std::string_view, std::string_view) {}
bool LockoutStore::Unlock(std::string_view) { return false; }

}  // namespace frundak::console
