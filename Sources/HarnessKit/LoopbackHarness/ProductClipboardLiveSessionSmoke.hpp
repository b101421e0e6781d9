#pragma once

// The product clipboard lane end to end over loopback: a scripted Windows side
// opens a bridge session and offers one text; the real connection receives it and
// the client shell model walks it through preview, Accept (which acknowledges the
// offer to Windows), Copy, Reject and an invalid-hash state. Nothing is written to
// any clipboard and no JSON file is read.

#include "Platform/Core/Bytes.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionResults.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "HarnessKit/ClientShell/ProductClipboardPreviewUIState.hpp"
#include "HarnessKit/HarnessSupport/WindowsDashboardStatus.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace quandrel {

struct ProductClipboardLiveSessionSmokeResult {
    ProductClipboardPreviewUIState shareState;
    BridgeHubState onlineState;
    BridgeSessionClipboardOfferResult liveOfferResult;
    ProductClipboardPreviewUIState previewState;
    ProductClipboardAcceptResult acceptResult;
    ProductClipboardAcceptResult copyResult;
    ProductClipboardPreviewUIState rejectState;
    ProductClipboardPreviewUIState invalidState;
    BridgeSessionFeatureAck featureAck;
    BridgeSessionFeatureAck serverReceivedAck;
    ClientShellSnapshot snapshot;
    std::string loopbackBridgeServiceTarget; // "127.0.0.1:<port>"

    bool operator==(const ProductClipboardLiveSessionSmokeResult&) const = default;
};

namespace ProductClipboardLiveSessionSmoke {

inline constexpr std::string_view successMarker = "APPLE_MAC_CLIPBOARD_LIVE_SESSION_SMOKE_OK";

// Validated result; throws the first error met. A wrong acknowledgement at the
// server is thrown only once the client side has finished its steps.
ProductClipboardLiveSessionSmokeResult run(double timeout);

namespace detail {
// Where tests reach into a run: a client that fails before it connects, an
// acknowledgement naming another offer, other dashboard bytes.
struct Seams {
    std::function<void()> beforeConnect;
    std::function<std::string(std::string messageId)> ackMessageId;
    std::function<Bytes(Bytes)> dashboardData;
};
ProductClipboardLiveSessionSmokeResult run(double timeout, const Seams& seams);

// The offer as Windows builds it (validated) and as it goes over the session.
ClipboardOffer windowsSideOffer();
ClipboardOffer clipboardOfferForDefaultSession();
// The server's check of the acknowledgement it read; unexpectedFrameType otherwise.
void requireAcceptedAck(const BridgeSessionFeatureAck& ack, std::string_view clipboardId);
} // namespace detail

} // namespace ProductClipboardLiveSessionSmoke

namespace ProductClipboardLiveSessionSmokeReport {
std::string render(const ProductClipboardLiveSessionSmokeResult& result);
}

} // namespace quandrel
