#pragma once

// The live clipboard panel model: the Windows dashboard's live clipboard operator
// section and one clipboard offer (over the framed TCP loopback lane, or from an
// offer file) recorded into a fresh client shell model. The operator state must be
// the expected one and the offer must stay a preview that waits for the user;
// nothing is written to any clipboard and no dashboard command is run.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Core/ClientShell/ClipboardClientState.hpp"
#include "HarnessKit/ClientShell/LiveOperatorStates.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "HarnessKit/Clipboard/ClipboardOfferTcpClient.hpp"
#include "HarnessKit/HarnessSupport/WindowsDashboardStatus.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class LiveClipboardUIPanelSmokeError : public Error {
public:
    enum class Case { invalidOperatorState, invalidClipboardPreviewState };

    Case kind = Case::invalidOperatorState;

    static LiveClipboardUIPanelSmokeError invalidOperatorState();
    static LiveClipboardUIPanelSmokeError invalidClipboardPreviewState();

    bool operator==(const LiveClipboardUIPanelSmokeError& other) const { return kind == other.kind; }
    std::int64_t diagnosticCode() const noexcept override { return static_cast<std::int64_t>(kind); }

private:
    LiveClipboardUIPanelSmokeError(Case kind, std::string description)
        : Error(std::move(description)), kind(kind) {}
};

struct LiveClipboardUIPanelSmokeResult {
    WindowsDashboardStatus dashboard;
    LiveClipboardOperatorState operatorState;
    ClipboardOffer clipboardOffer;
    ClipboardClientState clipboardState;
    std::string receiveSource; // "live_framed_tcp_loopback" or "artifact_json_fallback"
    std::optional<ClipboardOfferTcpConnectSmokeResult> tcpResult;
    ClientShellSnapshot snapshot;

    bool operator==(const LiveClipboardUIPanelSmokeResult&) const = default;
};

namespace LiveClipboardUIPanelSmoke {

inline constexpr std::string_view successMarker = "APPLE_MAC_LIVE_CLIPBOARD_UI_PANEL_SMOKE_OK";
inline constexpr std::string_view clipboardPayloadText = "hello clipboard from windows cli";

// The dashboard bytes are decoded as a Windows dashboard status (its decoder's error
// names the failing field's path). Without offer bytes the offer comes over the
// framed TCP loopback lane; with them they are decoded as one wire clipboard.offer
// and validated, and no socket opens.
LiveClipboardUIPanelSmokeResult run(ByteView dashboardData, const std::optional<Bytes>& offerData);

// The offer the Windows side serves now; validated.
ClipboardOffer makeCurrentClipboardOffer(std::int64_t timestampNs);

} // namespace LiveClipboardUIPanelSmoke

namespace LiveClipboardUIPanelSmokeReport {
// Without a path, line 2 names the embedded dashboard.
std::string render(const LiveClipboardUIPanelSmokeResult& result,
                   const std::optional<std::string>& dashboardPath);
} // namespace LiveClipboardUIPanelSmokeReport

} // namespace quandrel
