// Exists for: WorkspaceQRInvitation::fromEncodedURL, the invitation reader.
// Reach: WorkspaceQRInvitation::fromEncodedURL@27 WorkspaceQRInvitation::encodedURL
// Any text given to the invitation reader either reads to an invitation whose
// own URL reads back to the same fields, or fails with the invitation error.
#include "Core/Discovery/WorkspaceQRInvitation.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quandrel;
    const platform::ManualContinuousTime clock;
    const auto now = std::chrono::system_clock::time_point();
    try {
        const auto invitation = WorkspaceQRInvitation::fromEncodedURL(
            std::string_view(reinterpret_cast<const char*>(data), size), now, clock);
        const auto again = WorkspaceQRInvitation::fromEncodedURL(invitation.encodedURL(), now, clock);
        if (again != invitation) {
            std::abort();
        }
    } catch (const WorkspaceQRInvitationError&) {
    }
    return 0;
}
