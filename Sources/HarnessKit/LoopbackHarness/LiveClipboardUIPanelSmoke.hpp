#pragma once

// The live clipboard panel model: the Windows dashboard's live clipboard operator
// section and one clipboard offer (over the framed TCP loopback lane, or from an
// offer file) recorded into a fresh client shell model. The operator state must be
// the expected one and the offer must stay a preview that waits for the user;
// nothing is written to any clipboard and no dashboard command is run.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "QuandrelApple/ClientShell/ClipboardClientState.hpp"
#include "QuandrelHarnessKit/ClientShell/LiveOperatorStates.hpp"
#include "QuandrelHarnessKit/ClientShell/MacClientShellViewModel.hpp"
#include "QuandrelHarnessKit/Clipboard/ClipboardOfferTcpClient.hpp"
#include "QuandrelHarnessKit/HarnessSupport/WindowsDashboardStatus.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class MacLiveClipboardUIPanelSmokeError : public Error {
public:
    enum class Case { invalidOperatorState, invalidClipboardPreviewState };

    Case kind = Case::invalidOperatorState;

    static MacLiveClipboardUIPanelSmokeError invalidOperatorState();
    static MacLiveClipboardUIPanelSmokeError invalidClipboardPreviewState();

    bool operator==(const MacLiveClipboardUIPanelSmokeError& other) const { return kind == other.kind; }
    std::int64_t diagnosticCode() const noexcept override { return static_cast<std::int64_t>(kind); }

private:
    MacLiveClipboardUIPanelSmokeError(Case kind, std::string description)
        : Error(std::move(description)), kind(kind) {}
};

struct MacLiveClipboardUIPanelSmokeResult {
    WindowsDashboardStatus dashboard;
    LiveClipboardOperatorState operatorState;
    ClipboardOffer clipboardOffer;
    ClipboardClientState clipboardState;
    std::string receiveSource; // "live_framed_tcp_loopback" or "artifact_json_fallback"
    std::optional<ClipboardOfferTcpConnectSmokeResult> tcpResult;
    MacClientShellSnapshot snapshot;

    bool operator==(const MacLiveClipboardUIPanelSmokeResult&) const = default;
};

namespace MacLiveClipboardUIPanelSmoke {

inline constexpr std::string_view successMarker = "APPLE_MAC_LIVE_CLIPBOARD_UI_PANEL_SMOKE_OK";
inline constexpr std::string_view clipboardPayloadText = "hello clipboard from windows cli";

// The dashboard bytes are decoded as a Windows dashboard status (its decoder's error
// names the failing field's path). Without offer bytes the offer comes over the
// framed TCP loopback lane; with them they are decoded as one wire clipboard.offer
// and validated, and no socket opens.
MacLiveClipboardUIPanelSmokeResult run(ByteView dashboardData, const std::optional<Bytes>& offerData);

// The offer the Windows side serves now; validated.
ClipboardOffer makeCurrentClipboardOffer(std::int64_t timestampNs);

} // namespace MacLiveClipboardUIPanelSmoke

namespace MacLiveClipboardUIPanelSmokeReport {
// Without a path, line 2 names the embedded dashboard.
std::string render(const MacLiveClipboardUIPanelSmokeResult& result,
                   const std::optional<std::string>& dashboardPath);
} // namespace MacLiveClipboardUIPanelSmokeReport

} // namespace quandrel
