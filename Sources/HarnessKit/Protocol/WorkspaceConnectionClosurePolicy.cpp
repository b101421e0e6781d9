#include "HarnessKit/Protocol/WorkspaceConnectionClosurePolicy.hpp"

#include "Core/SecureChannelV1/SecureChannelV1Error.hpp"

namespace quandrel {

bool WorkspaceConnectionClosurePolicy::isQrHandshakeFailure(bool hasQrInvitation, bool hasActiveWorkspace,
                                                            std::string_view closureMessage) {
    for (const auto kind : SecureChannelV1ErrorKinds::allCases) {
        if (closureMessage.find(wireCode(kind)) != std::string_view::npos) {
            return hasQrInvitation;
        }
    }
    return hasQrInvitation && !hasActiveWorkspace;
}

} // namespace quandrel
