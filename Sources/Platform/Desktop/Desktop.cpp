#include "Platform/Desktop/Desktop.hpp"

namespace quandrel::platform {

// No desktop's settings pages are known yet: every address answers false, which
// the callers turn into their "open it yourself" text.
bool openSystemSettings(std::string_view) {
    return false;
}

} // namespace quandrel::platform
