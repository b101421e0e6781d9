#pragma once

namespace quandrel {

// Whether this machine can receive a peer's camera into the virtual camera.
// The receiver counts as ready only when all five hold.
struct MacUnifiedCameraReceiverReadiness {
    bool extensionEmbedded = false;
    bool systemExtensionApproved = false;
    bool appGroupAvailable = false;
    bool networkReceiverReady = false;
    bool sinkStreamReady = false;

    bool isReady() const {
        return extensionEmbedded && systemExtensionApproved && appGroupAvailable && networkReceiverReady &&
               sinkStreamReady;
    }

    bool operator==(const MacUnifiedCameraReceiverReadiness&) const = default;
};

} // namespace quandrel
