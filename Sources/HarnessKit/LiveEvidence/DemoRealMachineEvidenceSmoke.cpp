#include "HarnessKit/LiveEvidence/DemoRealMachineEvidenceSmoke.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/Protocol/ClientIdentity.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "HarnessKit/Discovery/PairingTcpClient.hpp"
#include "HarnessKit/Display/DisplayFrameTcpClient.hpp"
#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"
#include "HarnessKit/LiveEvidence/DemoLiveSessionHandoffConsumer.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace quandrel {

DemoRealMachineEvidenceTimeoutError::DemoRealMachineEvidenceTimeoutError(double timeout)
    : Error("The evidence run's time-out must be more than 0 and at most 2147483 seconds, got " +
            std::to_string(timeout) + "."),
      timeout(timeout) {}

std::string DemoRealMachineEvidenceSmokeResult::overallStatus() const {
    return pairingPhase == "connected" && displayPhase == "frame_ready"
               ? "real_machine_evidence_captured"
               : "blocked_waiting_for_windows_live_serve";
}

namespace DemoRealMachineEvidenceSmoke {

namespace {

constexpr std::string_view providedSource = "provided-json";
constexpr std::string_view embeddedSource = "embedded-real-machine-evidence-packet-fixture";
constexpr std::string_view blocked = "blocked_unreachable";
// Stands for the client's public key in the pairing start; the same on every run.
constexpr std::string_view placeholderPublicKey = "cXVhbmRyZWwtZXZpZGVuY2Uta2V5LTAx";
constexpr std::string_view samplePayload = "hello clipboard from windows cli";

ClientIdentity evidenceIdentity() {
    return ClientIdentity::macOSDefault("macos-real-machine-mvp-evidence",
                                             "macOS Real-Machine MVP Evidence");
}

struct PairingOutcome {
    std::string phase;
    std::optional<PairingTcpClientResult> client;
    std::optional<std::string> blocker;
};

struct DisplayOutcome {
    std::string phase;
    std::optional<DisplayFrameTcpClientResult> client;
    std::optional<std::string> blocker;
};

PairingOutcome attemptPairing(const DemoLiveSessionEndpoint& target, double timeout) {
    try {
        const PairingTcpClient client(evidenceIdentity(), std::string(placeholderPublicKey));
        return {"connected", client.connect(target.host, static_cast<std::uint16_t>(target.port), timeout),
                std::nullopt};
    } catch (const std::exception& error) {
        return {std::string(blocked), std::nullopt, std::string(error.what())};
    }
}

DisplayOutcome attemptDisplay(const DemoLiveSessionEndpoint& target, double timeout) {
    try {
        const auto port = static_cast<std::uint16_t>(target.port);
        // The descriptor closes when this block ends, whatever happened in it.
        const platform::UniqueFd socket = connectToHost(target.host, port, timeout);
        const Bytes payload = readFramedPayload(FrameCodec{}, socket.get());
        return {"frame_ready",
                makeDisplayFrameTcpClientResult(payload, target.host, port, "mac-display-frame-tcp-client",
                                                "Apple Display Frame TCP Client"),
                std::nullopt};
    } catch (const std::exception& error) {
        return {std::string(blocked), std::nullopt, std::string(error.what())};
    }
}

ClipboardOffer embeddedOffer() {
    const ByteView payload(reinterpret_cast<const std::uint8_t*>(samplePayload.data()), samplePayload.size());
    ClipboardOffer offer{"clipboard.offer",
                         "session-clipboard-live-current",
                         "clipboard-live-current",
                         "text/plain",
                         static_cast<std::int64_t>(payload.size()),
                         FileTransferChunkValidator::sha256Hex(payload),
                         platform::base64Encode(payload),
                         std::string(samplePayload),
                         true,
                         1234568220};
    ClipboardClientCore::validate(offer);
    return offer;
}

bool somethingAt(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

std::pair<ClipboardOffer, std::string> importClipboard(const DemoRealMachineMacEvidencePacket& packet,
                                                       const std::filesystem::path& workingFolder) {
    std::string relative = packet.windowsClipboardArtifact;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // Absolute paths and ".." segments are followed as the packet names them.
    const std::filesystem::path path = relative.starts_with("/")
                                           ? std::filesystem::path(relative)
                                           : (workingFolder / relative).lexically_normal();
    if (somethingAt(path)) {
        // Bounded: a FIFO, a device or a huge file there fails at once.
        const Bytes bytes = readHarnessDocumentFile(path);
        ClipboardOffer offer = ProtocolDecoder::decodeClipboardOffer(bytes);
        ClipboardClientCore::validate(offer);
        return {std::move(offer), path.string()};
    }
    return {embeddedOffer(), "embedded-current-clipboard-offer-fixture; missing_artifact=" + path.string()};
}

} // namespace

DemoRealMachineEvidenceSmokeResult run(const std::optional<Bytes>& packetData,
                                      const std::optional<std::string>& packetSource, double timeout) {
    return run(packetData, packetSource, timeout, std::filesystem::current_path());
}

DemoRealMachineEvidenceSmokeResult run(const std::optional<Bytes>& packetData,
                                      const std::optional<std::string>& packetSource, double timeout,
                                      const std::filesystem::path& workingFolder) {
    // Before anything is read or dialled: the sockets take the time-out in whole
    // milliseconds, in 32 bits.
    if (!std::isfinite(timeout) || timeout <= 0 || timeout > maximumTimeout) {
        throw DemoRealMachineEvidenceTimeoutError(timeout);
    }

    Bytes bytes;
    std::string source;
    if (packetData) {
        bytes = *packetData;
        source = packetSource ? *packetSource : std::string(providedSource);
    } else if (const auto defaultPath = workingFolder / defaultPacketPath; somethingAt(defaultPath)) {
        bytes = readHarnessDocumentFile(defaultPath);
        source = std::string(defaultPacketPath);
    } else {
        bytes = bytesOf(fixturePacketJSON);
        source = std::string(embeddedSource);
    }

    DemoRealMachineMacEvidencePacket packet = parsePacket(bytes);
    validate(packet);
    const DemoLiveSessionEndpoint pairingTarget = DemoLiveSessionEndpoint::parse(packet.pairingTarget);
    const DemoLiveSessionEndpoint displayTarget = DemoLiveSessionEndpoint::parse(packet.displayTarget);

    ClientShellViewModel model(evidenceIdentity());
    DemoLiveSessionHandoffReadiness readiness = DemoLiveSessionHandoffConsumer::run().readiness;
    readiness.pairingTarget = pairingTarget;
    readiness.displayTarget = displayTarget;
    model.recordLiveDisplayDemoHandoff(readiness);

    PairingOutcome pairing = attemptPairing(pairingTarget, timeout);
    if (pairing.client) {
        model.recordLiveDisplayDemoPairing(*pairing.client);
    } else {
        model.recordLiveDisplayDemoFailure(
            DemoRealMachineEvidenceSmokeError::livePairingBlocked(*pairing.blocker));
    }

    auto [offer, clipboardSource] = importClipboard(packet, workingFolder);
    const std::string clipboardPhase(toString(model.recordClipboardOffer(offer).phase));

    DisplayOutcome display = attemptDisplay(displayTarget, timeout);
    if (display.client) {
        model.recordLiveDisplayDemoFrame(*display.client);
    } else {
        model.recordLiveDisplayDemoFailure(
            DemoRealMachineEvidenceSmokeError::liveDisplayBlocked(*display.blocker));
    }

    model.recordGuidedMvpSession(packet, pairingTarget, displayTarget, pairing.phase, clipboardPhase,
                                 display.phase, pairing.blocker, display.blocker);

    DemoRealMachineEvidenceSmokeResult result;
    result.packet = std::move(packet);
    result.packetSource = std::move(source);
    result.pairingTarget = pairingTarget;
    result.displayTarget = displayTarget;
    result.packagePhase = "packet_ready";
    result.pairingPhase = pairing.phase;
    if (pairing.client) {
        result.pairingId = pairing.client->challenge.pairingId;
        result.pinDisplay = pairing.client->challenge.pinDisplay;
    }
    result.pairingBlocker = pairing.blocker;
    result.clipboardPhase = clipboardPhase;
    result.clipboardOffer = std::move(offer);
    result.clipboardSource = std::move(clipboardSource);
    result.displayPhase = display.phase;
    if (display.client) {
        result.displayPreview = display.client->preview;
    }
    result.displayBlocker = display.blocker;
    result.snapshot = model.snapshot();
    return result;
}

} // namespace DemoRealMachineEvidenceSmoke

} // namespace quandrel
