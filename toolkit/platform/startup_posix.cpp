// Programs started with the user's session: systemd's user units on Linux, not shortcuts.
#include "platform.h"

namespace ordalix::platform {

Path startupFolder() {
    return {};
}

bool createShortcut(const Path&, const Path&, const std::u16string&) {
    return false;
}

} // namespace ordalix::platform
