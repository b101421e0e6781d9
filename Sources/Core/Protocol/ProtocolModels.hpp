#pragma once

#include "Platform/Core/Bytes.hpp"
#include "Platform/Json/JsonFwd.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Camera operation frames on the workspace connection; the camera subsystem owns the rest of its vocabulary.
inline constexpr std::string_view workspaceCameraRequest = "workspace.camera.request";
inline constexpr std::string_view workspaceCameraDecision = "workspace.camera.decision";
inline constexpr std::string_view workspaceCameraState = "workspace.camera.state";
inline constexpr std::string_view workspaceCameraCommand = "workspace.camera.command";
// The messages of a binary camera stream, carried as its frames' metadata.
inline constexpr std::string_view cameraStreamStart = "camera.stream.start";
inline constexpr std::string_view cameraStreamPacket = "camera.stream.packet";
inline constexpr std::string_view cameraStreamHeartbeat = "camera.stream.heartbeat";
inline constexpr std::string_view cameraStreamStop = "camera.stream.stop";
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
inline constexpr std::string_view cameraVideoSource = "camera.video.source";
inline constexpr std::string_view cameraDirectSource = "camera.direct.source.v1";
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

// The media words and numbers of the camera path; none is configurable.
namespace CameraProtocolConstants {
inline constexpr std::string_view h264AnnexB = "video/h264-annexb";
inline constexpr std::string_view transport = "tcp.length-prefixed-binary-camera-stream";
inline constexpr std::int64_t mediaPort = 48227;
inline constexpr std::int64_t targetFPS = 30;
inline constexpr std::int64_t maxStreamPacketBytes = 1'000'000; // not 1 MiB
} // namespace CameraProtocolConstants

// Legacy JSON message records of protocol 0.1. Each record is a plain value:
// construction stores values unchanged and checks nothing; toJson() writes the
// keys in table order (optional keys only when present, never null) and fails
// with JsonWriteError on a non-finite number; fromJson() applies the shared
// reading rule (ProtocolModels+Fields.hpp) and fails with JsonReadError.
// Values ("type", versions, ranges, identifiers) are the receivers' checks.

// ---- Discovery advertisement and pairing ----

struct DiscoveryManualFallback {
    std::string status;
    std::string connectInfo;

    platform::Json toJson() const;
    static DiscoveryManualFallback fromJson(const platform::Json& json);
    bool operator==(const DiscoveryManualFallback&) const = default;
};

struct DiscoveryAdvertisement {
    std::string service;
    std::string protocolVersion;
    std::string deviceId;
    std::string displayName;
    std::string status;
    std::string host;
    std::vector<std::string> capabilities;
    std::int64_t port = 0;
    std::string target;
    std::string sessionTarget;
    std::int64_t cadenceSeconds = 0;
    std::int64_t expiresInSeconds = 0;
    DiscoveryManualFallback manualFallback;
    std::optional<std::string> platform;
    std::optional<std::string> appRole;
    std::optional<std::string> endpointKind;
    std::optional<std::string> framing;

    platform::Json toJson() const;
    static DiscoveryAdvertisement fromJson(const platform::Json& json);
    bool operator==(const DiscoveryAdvertisement&) const = default;
};

struct PairingStart {
    std::string type;
    std::string protocolVersion;
    std::string clientDeviceId;
    std::string clientPublicKey;
    std::vector<std::string> clientCapabilities;
    std::optional<std::string> clientDisplayName;
    std::optional<std::string> clientPlatform;

    platform::Json toJson() const;
    static PairingStart fromJson(const platform::Json& json);
    bool operator==(const PairingStart&) const = default;
};

// The host's answer to a start; it carries no "protocol_version".
struct PairingChallenge {
    std::string type;
    std::string pairingId;
    std::string pinDisplay;
    std::string hostPublicKey;
    std::int64_t expiresInSeconds = 0;

    platform::Json toJson() const;
    static PairingChallenge fromJson(const platform::Json& json);
    bool operator==(const PairingChallenge&) const = default;
};

struct PairingCancel {
    std::string type;
    std::string protocolVersion;
    std::string pairingId;
    std::string clientDeviceId;
    std::string reason;

    platform::Json toJson() const;
    static PairingCancel fromJson(const platform::Json& json);
    bool operator==(const PairingCancel&) const = default;
};

struct PairingCancelled {
    std::string type;
    std::string pairingId;
    bool cancelled = false;
    std::string state;

    platform::Json toJson() const;
    static PairingCancelled fromJson(const platform::Json& json);
    bool operator==(const PairingCancelled&) const = default;
};

struct PairingDecisionRequest {
    std::string type;
    std::string protocolVersion;
    std::string pairingId;
    std::string clientDeviceId;

    platform::Json toJson() const;
    static PairingDecisionRequest fromJson(const platform::Json& json);
    bool operator==(const PairingDecisionRequest&) const = default;
};

struct PairingDecision {
    std::string type;
    std::string pairingId;
    std::string state;
    bool windowsConfirmed = false;
    bool terminal = false;

    platform::Json toJson() const;
    static PairingDecision fromJson(const platform::Json& json);
    bool operator==(const PairingDecision&) const = default;
};

// ---- Legacy secure-channel hello and accept (decoded only; nothing acts on them) ----

struct SecureChannelHello {
    std::string type;
    std::string protocolVersion;
    std::string sessionId;
    std::string deviceId;
    std::string role;
    std::vector<std::string> supportedAlgorithms;
    std::string ephemeralPublicKey;
    std::string nonceBase64;

    platform::Json toJson() const;
    static SecureChannelHello fromJson(const platform::Json& json);
    bool operator==(const SecureChannelHello&) const = default;
};

struct SecureChannelAccept {
    std::string type;
    std::string protocolVersion;
    std::string sessionId;
    std::string deviceId;
    std::string selectedAlgorithm;
    std::string ephemeralPublicKey;
    std::string transcriptHash;

    platform::Json toJson() const;
    static SecureChannelAccept fromJson(const platform::Json& json);
    bool operator==(const SecureChannelAccept&) const = default;
};

// ---- Clipboard offer and request ----

struct ClipboardOffer {
    std::string type;
    std::string sessionId;
    std::string clipboardId;
    std::string format;
    std::int64_t byteLength = 0;
    std::string sha256;
    std::string payloadBase64;
    std::optional<std::string> previewText;
    bool userActionRequired = false;
    std::int64_t timestampNs = 0;

    platform::Json toJson() const;
    static ClipboardOffer fromJson(const platform::Json& json);
    bool operator==(const ClipboardOffer&) const = default;
};

struct ClipboardRequest {
    std::string type;
    std::string sessionId;
    std::string clipboardId;
    std::string requestId;
    std::vector<std::string> acceptedFormats;
    bool userActionRequired = false;
    std::int64_t timestampNs = 0;

    platform::Json toJson() const;
    static ClipboardRequest fromJson(const platform::Json& json);
    bool operator==(const ClipboardRequest&) const = default;
};

// ---- File transfer ----

// One file of a transfer. "file_name" is whatever the peer sent: the receiving
// side sanitizes it before it comes near a path.
struct FileTransferItem {
    std::string fileName;
    std::int64_t fileSize = 0;
    std::optional<std::string> mimeType;
    std::string sha256;
    std::optional<std::string> modifiedAtUTC;

    platform::Json toJson() const;
    static FileTransferItem fromJson(const platform::Json& json);
    bool operator==(const FileTransferItem&) const = default;
};

struct FileTransferInit {
    std::string type;
    std::string sessionID;
    std::string transferID;
    std::vector<FileTransferItem> items;

    platform::Json toJson() const;
    static FileTransferInit fromJson(const platform::Json& json);
    bool operator==(const FileTransferInit&) const = default;
};

// Where a chunk lies in its transfer, its length and the digest of its bytes: the
// members every form of a file chunk carries. Over text held elsewhere
// (`std::string_view`) for a chunk read where it lies.
template <class Text> struct BasicFileChunkPlace {
    std::int64_t itemIndex = 0;
    std::int64_t chunkIndex = 0;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t totalChunks = 0;
    Text sha256;

    bool operator==(const BasicFileChunkPlace&) const = default;
};

using FileChunkPlace = BasicFileChunkPlace<std::string>;

struct FileTransferChunk : FileChunkPlace {
    std::string type;
    std::string sessionID;
    std::string transferID;
    std::string payloadBase64;

    platform::Json toJson() const;
    static FileTransferChunk fromJson(const platform::Json& json);
    bool operator==(const FileTransferChunk&) const = default;
};

// A file's modification time as RFC 3339 text in UTC with whole seconds
// ("2024-05-01T12:34:56Z"). Parsing also takes a numeric offset and a fraction.
// Nothing here fails: problems end in an absent result or in no effect.
namespace FileModifiedTime {
using Instant = std::chrono::system_clock::time_point;

// The file's modification time, or absent when it cannot be read.
std::optional<std::string> read(const std::filesystem::path& file);
// Sets the file's modification time when the text is acceptable; otherwise,
// and when the file cannot be changed, does nothing.
void apply(const std::optional<std::string>& text, const std::filesystem::path& file);
// Whole seconds, the fraction dropped (rounded towards the past).
std::string string(Instant instant);
// Absent when the text is absent, empty, unreadable, before 1980-01-01T00:00:00Z
// or more than one day after `now` (both bounds inclusive).
std::optional<Instant> date(const std::optional<std::string>& text);
std::optional<Instant> date(const std::optional<std::string>& text, Instant now);
} // namespace FileModifiedTime

// ---- Display stream ----

struct DisplayStreamStart {
    std::string type;
    std::string sessionId;
    std::string streamId;
    std::string codec;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t fpsTarget = 0;
    std::int64_t timescale = 0;
    std::string transport;
    std::string fallbackMessageType;
    std::int64_t startedAtNs = 0;
    std::optional<std::string> platform;
    std::optional<std::string> mode;
    std::optional<std::string> hostDeviceId;
    std::optional<std::string> receiverDeviceId;
    std::optional<std::string> requestId;
    std::optional<std::string> displayOperationId;
    std::optional<std::string> cursorMode;

    platform::Json toJson() const;
    static DisplayStreamStart fromJson(const platform::Json& json);
    bool operator==(const DisplayStreamStart&) const = default;
};

struct DisplayStreamPacket {
    std::string type;
    std::string sessionId;
    std::string streamId;
    std::uint64_t sequence = 0;
    std::int64_t timestampNs = 0;
    std::int64_t durationNs = 0;
    bool isKeyframe = false;
    std::int64_t byteLength = 0;
    std::string sha256;
    std::string payloadBase64;

    platform::Json toJson() const;
    static DisplayStreamPacket fromJson(const platform::Json& json);
    bool operator==(const DisplayStreamPacket&) const = default;
};

struct DisplayStreamCursor {
    std::string type;
    std::string sessionId;
    std::string streamId;
    std::uint64_t sequence = 0;
    std::int64_t timestampNs = 0;
    bool visible = false;
    double normalizedX = 0;
    double normalizedY = 0;
    double hotspotX = 0;
    double hotspotY = 0;
    double imageWidthPoints = 0;
    double imageHeightPoints = 0;
    std::string appearanceId;
    std::string kind;
    std::optional<std::string> imagePngBase64;

    platform::Json toJson() const;
    static DisplayStreamCursor fromJson(const platform::Json& json);
    bool operator==(const DisplayStreamCursor&) const = default;
};

struct DisplayStreamStop {
    std::string type;
    std::string sessionId;
    std::string streamId;
    std::string reason;
    std::int64_t stoppedAtNs = 0;

    platform::Json toJson() const;
    static DisplayStreamStop fromJson(const platform::Json& json);
    bool operator==(const DisplayStreamStop&) const = default;
};

// ---- Input event ----

enum class InputEventSource { touch, pencil, mouse, keyboard };
enum class InputEventPhase { began, moved, ended, cancelled };

namespace InputEventSources {
inline constexpr std::array allCases = {InputEventSource::touch, InputEventSource::pencil,
                                        InputEventSource::mouse, InputEventSource::keyboard};
}
namespace InputEventPhases {
inline constexpr std::array allCases = {InputEventPhase::began, InputEventPhase::moved,
                                        InputEventPhase::ended, InputEventPhase::cancelled};
}

std::string_view toString(InputEventSource source);
std::optional<InputEventSource> parseInputEventSource(std::string_view rawValue);
std::string_view toString(InputEventPhase phase);
std::optional<InputEventPhase> parseInputEventPhase(std::string_view rawValue);

struct InputEvent {
    std::string type;
    std::string sessionId;
    std::uint64_t eventId = 0;
    InputEventSource source = InputEventSource::touch;
    InputEventPhase phase = InputEventPhase::began;
    double x = 0;
    double y = 0;
    std::optional<double> pressure;
    std::optional<double> altitude;
    std::optional<double> azimuth;
    std::int64_t timestampNs = 0;

    platform::Json toJson() const;
    static InputEvent fromJson(const platform::Json& json);
    bool operator==(const InputEvent&) const = default;
};

// ---- Session health ----

// State words are plain text here: any text decodes.
struct SessionHealth {
    std::string type;
    std::string sessionId;
    std::string sourceDeviceId;
    std::string connectionState;
    std::string screenState;
    std::string controlState;
    std::string quality;
    std::int64_t previewUpdateCount = 0;
    std::int64_t renderedUpdateCount = 0;
    std::int64_t coalescedUpdateCount = 0;
    std::optional<double> renderFps;
    std::optional<std::int64_t> lastRenderedAtNs;
    std::optional<std::uint64_t> lastInputEventId;
    std::optional<std::int64_t> lastInputSentAtNs;
    std::int64_t timestampNs = 0;
    std::optional<std::string> inputFeedbackState;
    std::optional<std::string> inputFeedbackLabel;
    std::optional<std::int64_t> inputFeedbackAgeMs;
    std::optional<std::uint64_t> inputFeedbackLastEventId;
    std::optional<bool> inputFeedbackRoundTripConfirmed;
    std::optional<bool> inputFeedbackStale;
    std::optional<std::string> viewerMode;
    std::optional<std::string> viewerLabel;
    std::optional<std::string> controlRequestId;
    std::optional<std::string> displayOperationId;

    platform::Json toJson() const;
    static SessionHealth fromJson(const platform::Json& json);
    bool operator==(const SessionHealth&) const = default;
};

// ---- Display frame and display session start (every key required) ----

struct DisplayFrame {
    std::string type;
    std::string sessionId;
    std::string streamId;
    std::int64_t frameIndex = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string codec;
    std::string pixelFormat;
    std::int64_t byteLength = 0;
    std::string sha256;
    std::string payloadBase64;
    std::int64_t timestampNs = 0;

    platform::Json toJson() const;
    static DisplayFrame fromJson(const platform::Json& json);
    bool operator==(const DisplayFrame&) const = default;
};

struct DisplaySessionStart {
    std::string type;
    std::string sessionId;
    std::string streamId;
    std::string host;
    std::int64_t port = 0; // not narrowed to 16 bits by the message
    std::string transport;
    std::string codec;
    std::int64_t targetIntervalMs = 0;
    std::int64_t startedAtNs = 0;

    platform::Json toJson() const;
    static DisplaySessionStart fromJson(const platform::Json& json);
    bool operator==(const DisplaySessionStart&) const = default;
};

// ---- The shared decoder ----

// Turns the bytes of one received message (a framed payload without its length
// prefix, or one datagram) into the record the caller expects. It never looks
// at "type": the caller picks the function and checks the values.
namespace ProtocolDecoder {

// The one reader of the process: created on first use, once, even when several
// threads decode at the same moment; never changed afterwards.
class SharedReader {
public:
    SharedReader(const SharedReader&) = delete;
    SharedReader& operator=(const SharedReader&) = delete;

    // Input must be one JSON object (duplicate keys refused); fails with JsonReadError.
    template <class Record> Record decode(ByteView data) const;

    // How many readers this process has created (one after the first decoding).
    static std::size_t createdCount();

private:
    SharedReader();
    friend const SharedReader& sharedReader();
};

const SharedReader& sharedReader();

SecureChannelHello decodeSecureChannelHello(ByteView data);
SecureChannelAccept decodeSecureChannelAccept(ByteView data);
PairingStart decodePairingStart(ByteView data);
PairingChallenge decodePairingChallenge(ByteView data);
PairingCancel decodePairingCancel(ByteView data);
PairingCancelled decodePairingCancelled(ByteView data);
PairingDecisionRequest decodePairingDecisionRequest(ByteView data);
PairingDecision decodePairingDecision(ByteView data);
DiscoveryAdvertisement decodeDiscoveryAdvertisement(ByteView data);
ClipboardOffer decodeClipboardOffer(ByteView data);
ClipboardRequest decodeClipboardRequest(ByteView data);
FileTransferInit decodeFileTransferInit(ByteView data);
FileTransferChunk decodeFileTransferChunk(ByteView data);
DisplayStreamStart decodeDisplayStreamStart(ByteView data);
DisplayStreamPacket decodeDisplayStreamPacket(ByteView data);
DisplayStreamCursor decodeDisplayStreamCursor(ByteView data);
DisplayStreamStop decodeDisplayStreamStop(ByteView data);
InputEvent decodeInputEvent(ByteView data);
SessionHealth decodeSessionHealth(ByteView data);
DisplayFrame decodeDisplayFrame(ByteView data);

} // namespace ProtocolDecoder

} // namespace quandrel
