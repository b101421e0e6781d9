#pragma once

// The desktop's own settings application, opened at a page named by a
// settings address (the same addresses the model uses on every system).

#include <string_view>

namespace quandrel::platform {

// Opens the settings page for `address`. True when the settings program was
// started; false when this desktop has no page for the address or the start
// failed. The program runs detached.
bool openSystemSettings(std::string_view address);

} // namespace quandrel::platform
