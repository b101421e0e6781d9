#pragma once

// The application model's clipboard operations as the windows reach them: the
// model implements them, and the home's clipboard section holds the model through
// this port and calls it directly. Each looks for the service at the moment it
// runs and does nothing without one. On the model's executor.

#include "Workspace/Features/FeatureWireContracts.hpp"

namespace quandrel {

class AppClipboardOperations {
public:
    virtual ~AppClipboardOperations() = default;

    // The image when one may be sent and the pasteboard has one, else the text.
    virtual void sendClipboardContent() = 0;
    // Cancels exactly that send; the peer is told why.
    virtual void cancelClipboardSend(const OperationOwner& owner) = 0;
    // Asks the peer for its clipboard; false when the service did not send the request.
    virtual bool requestClipboardPull() = 0;
    // Accepts the peer's text offer and puts the text on the pasteboard.
    virtual void copyOfferedClipboard() = 0;
    // Accepts the peer's image offer; the service writes the image when it arrives.
    virtual void copyOfferedClipboardImage() = 0;
    // Declines the peer's offer (its image offer when `image`).
    virtual void declineOfferedClipboard(bool image) = 0;
};

} // namespace quandrel
