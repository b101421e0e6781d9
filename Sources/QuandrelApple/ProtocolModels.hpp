#pragma once

#include <array>
#include <string_view>

namespace quandrel {

// The shared vocabulary of protocol 0.1. Every word is spelled here once.
namespace ProtocolConstants {

inline constexpr std::string_view version = "0.1";
inline constexpr std::string_view serviceName = "_quandrel._tcp";

namespace MessageTypes {
inline constexpr std::string_view secureChannelHello = "secure.channel.hello";
inline constexpr std::string_view secureChannelAccept = "secure.channel.accept";
inline constexpr std::string_view pairingStart = "pairing.start";
inline constexpr std::string_view pairingChallenge = "pairing.challenge";
inline constexpr std::string_view pairingCancel = "pairing.cancel";
inline constexpr std::string_view pairingCancelled = "pairing.cancelled";
inline constexpr std::string_view pairingDecisionRequest = "pairing.decision.request";
inline constexpr std::string_view pairingDecision = "pairing.decision";
inline constexpr std::string_view fileTransferInit = "file.transfer.init";
inline constexpr std::string_view fileTransferChunk = "file.transfer.chunk";
inline constexpr std::string_view fileTransferProgress = "file.transfer.progress";
inline constexpr std::string_view fileTransferChecksum = "file.transfer.checksum";
inline constexpr std::string_view fileTransferComplete = "file.transfer.complete";
inline constexpr std::string_view inputLifecycle = "input.lifecycle";
inline constexpr std::string_view inputEvent = "input.event";
inline constexpr std::string_view sessionHealth = "bridge.session.health";
inline constexpr std::string_view clipboardOffer = "clipboard.offer";
inline constexpr std::string_view clipboardRequest = "clipboard.request";
inline constexpr std::string_view displaySessionStart = "display.session.start";
inline constexpr std::string_view displaySessionResponse = "display.session.response";
inline constexpr std::string_view displaySessionState = "display.session.state";
inline constexpr std::string_view displayFrame = "display.frame";
inline constexpr std::string_view displayStreamStart = "display.stream.start";
inline constexpr std::string_view displayStreamPacket = "display.stream.packet";
inline constexpr std::string_view displayStreamHeartbeat = "display.stream.heartbeat";
inline constexpr std::string_view displayStreamCursor = "display.stream.cursor";
inline constexpr std::string_view displayStreamStop = "display.stream.stop";
inline constexpr std::string_view directScreenRequest = "display.direct.request";
inline constexpr std::string_view directScreenDecision = "display.direct.decision";
inline constexpr std::string_view displaySessionStop = "display.session.stop";
inline constexpr std::string_view displaySessionFailed = "display.session.failed";
inline constexpr std::string_view workspaceSignaturePadOffer = "workspace.signature.pad.offer";
inline constexpr std::string_view workspaceSignaturePadRegionRequest = "workspace.signature.pad.region.request";
inline constexpr std::string_view workspaceSignaturePadState = "workspace.signature.pad.state";
inline constexpr std::string_view workspaceSignaturePadInputBatch = "workspace.signature.pad.input.batch";
inline constexpr std::string_view workspaceSignaturePadStop = "workspace.signature.pad.stop";
inline constexpr std::string_view supportReportContributionRequest = "support.report.contribution.request";
inline constexpr std::string_view supportIncidentPending = "support.incident.pending";
inline constexpr std::string_view supportReportContribution = "support.report.contribution";

inline constexpr std::array all = {
    secureChannelHello, secureChannelAccept, pairingStart, pairingChallenge, pairingCancel, pairingCancelled,
    pairingDecisionRequest, pairingDecision, fileTransferInit, fileTransferChunk, fileTransferProgress,
    fileTransferChecksum, fileTransferComplete, inputLifecycle, inputEvent, sessionHealth, clipboardOffer,
    clipboardRequest, displaySessionStart, displaySessionResponse, displaySessionState, displayFrame,
    displayStreamStart, displayStreamPacket, displayStreamHeartbeat, displayStreamCursor, displayStreamStop,
    directScreenRequest, directScreenDecision, displaySessionStop, displaySessionFailed,
    workspaceSignaturePadOffer, workspaceSignaturePadRegionRequest, workspaceSignaturePadState,
    workspaceSignaturePadInputBatch, workspaceSignaturePadStop, supportReportContributionRequest,
    supportIncidentPending, supportReportContribution};
} // namespace MessageTypes

namespace SecureChannel {
inline constexpr std::string_view algorithm = "p256-hkdf-sha256-aes-256-gcm";
inline constexpr std::string_view roleClient = "client";
inline constexpr std::string_view roleHost = "host";
inline constexpr std::array all = {algorithm, roleClient, roleHost};
} // namespace SecureChannel

namespace Capabilities {
inline constexpr std::string_view clipboardSend = "clipboard.send";
inline constexpr std::string_view clipboardReceive = "clipboard.receive";
inline constexpr std::string_view clipboardImageSend = "clipboard.image.send";
inline constexpr std::string_view clipboardImageReceive = "clipboard.image.receive";
inline constexpr std::string_view clipboardPullRequest = "clipboard.pull.request";
inline constexpr std::string_view clipboardPullServe = "clipboard.pull.serve";
inline constexpr std::string_view fileReceive = "file.receive";
inline constexpr std::string_view fileSend = "file.send";
inline constexpr std::string_view displayDecode = "display.decode";
inline constexpr std::string_view displayDecodeLimited = "display.decode.limited";
inline constexpr std::string_view displayHost = "display.host";
inline constexpr std::string_view displayCapture = "display.capture";
inline constexpr std::string_view displayVirtualDisplayExperimental = "display.virtual_display.experimental";
inline constexpr std::string_view displayInteractiveExperimental = "display.interactive.experimental";
inline constexpr std::string_view screenCursorOverlay = "screen.cursor_overlay.v1";
inline constexpr std::string_view inputTouch = "input.touch";
inline constexpr std::string_view inputPencil = "input.pencil";
inline constexpr std::string_view inputPointer = "input.pointer";
inline constexpr std::string_view inputReceive = "input.receive";
inline constexpr std::string_view signaturePadHost = "signature.pad.host";
inline constexpr std::string_view signaturePadClient = "signature.pad.client";
inline constexpr std::string_view signaturePadScreenRegion = "signature.pad.screen_region";
inline constexpr std::string_view signaturePadDraftReplay = "signature.pad.draft_replay.v1";
inline constexpr std::string_view signaturePadRegionReselection = "signature.pad.region_reselection.v1";
inline constexpr std::string_view supportReportDetails = "support.report.details.v1";
inline constexpr std::string_view supportReportDeferred = "support.report.deferred.v1";

inline constexpr std::array all = {
    clipboardSend, clipboardReceive, clipboardImageSend, clipboardImageReceive, clipboardPullRequest,
    clipboardPullServe, fileReceive, fileSend, displayDecode, displayDecodeLimited, displayHost, displayCapture,
    displayVirtualDisplayExperimental, displayInteractiveExperimental, screenCursorOverlay, inputTouch,
    inputPencil, inputPointer, inputReceive, signaturePadHost, signaturePadClient, signaturePadScreenRegion,
    signaturePadDraftReplay, signaturePadRegionReselection, supportReportDetails, supportReportDeferred};

// Camera streaming words; the camera subsystem owns the rest of its vocabulary.
inline constexpr std::string_view cameraVirtualReceive = "camera.virtual.receive";
inline constexpr std::string_view cameraDirectReceive = "camera.direct.receive.v1";
} // namespace Capabilities

namespace DisplayModes {
inline constexpr std::string_view previewFrame = "preview_frame";
inline constexpr std::string_view mirrorCapturePreview = "mirror_capture_preview";
inline constexpr std::string_view extendedScreen = "extended_screen";
inline constexpr std::string_view interactiveDisplay = "interactive_display";
inline constexpr std::array all = {previewFrame, mirrorCapturePreview, extendedScreen, interactiveDisplay};
} // namespace DisplayModes

namespace DisplayCodecs {
inline constexpr std::string_view imagePng = "image/png";
inline constexpr std::string_view imageJpeg = "image/jpeg";
inline constexpr std::string_view h264AnnexB = "video/h264-annexb";
inline constexpr std::array all = {imagePng, imageJpeg, h264AnnexB};
} // namespace DisplayCodecs

namespace DisplayTransports {
inline constexpr std::string_view lengthPrefixedJSON = "tcp.length-prefixed-json";
inline constexpr std::string_view lengthPrefixedBinaryDisplayStream = "tcp.length-prefixed-binary-display-stream";
inline constexpr std::array all = {lengthPrefixedJSON, lengthPrefixedBinaryDisplayStream};
} // namespace DisplayTransports

namespace DisplayCursorModes {
inline constexpr std::string_view metadataV1 = "metadata_v1";
inline constexpr std::array all = {metadataV1};
} // namespace DisplayCursorModes

namespace DisplayCursorKinds {
inline constexpr std::string_view image = "image";
inline constexpr std::string_view arrowFallback = "arrow_fallback";
inline constexpr std::array all = {image, arrowFallback};
} // namespace DisplayCursorKinds

namespace DisplayLifecycleStates {
inline constexpr std::string_view unavailable = "display_unavailable";
inline constexpr std::string_view previewReady = "display_preview_ready";
inline constexpr std::string_view starting = "display_starting";
inline constexpr std::string_view active = "display_active";
inline constexpr std::string_view degraded = "display_degraded";
inline constexpr std::string_view stopped = "display_stopped";
inline constexpr std::string_view failed = "display_failed";
inline constexpr std::array all = {unavailable, previewReady, starting, active, degraded, stopped, failed};
} // namespace DisplayLifecycleStates

} // namespace ProtocolConstants

} // namespace quandrel
