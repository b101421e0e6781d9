#pragma once

// The real-machine evidence run's packet: which Windows listeners the Mac dials,
// what the operator runs on the PC and what the Mac must show. It comes flat, or
// as a session package nesting a Windows half and a Mac half; either reads into
// one packet, which is checked before anything is dialled. Nothing here runs a
// command or touches the network.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Core/Display/DisplayFramePreviewCore.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "HarnessKit/ClientShell/ClientShellSnapshot.hpp"
#include "HarnessKit/HarnessSupport/DemoLiveSessionHandoffReadiness.hpp"
#include "HarnessKit/HarnessSupport/DemoRealMachineMacEvidencePacket.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct DemoRealMachineSessionPackage {
    struct Windows {
        std::string pairingTarget;
        std::string displayTarget;
        std::string liveServeCommand;
        std::string liveClipboardCommand;
        std::string liveClipboardArtifact;

        static Windows fromJson(const platform::Json& value);
        bool operator==(const Windows&) const = default;
    };
    struct Mac {
        std::string ownerTask;
        std::vector<std::string> expectedEvidence;

        static Mac fromJson(const platform::Json& value);
        bool operator==(const Mac&) const = default;
    };

    std::string marker;
    std::string status; // kept as written, never judged
    Windows windows;
    Mac mac;

    // The packet of the package: the packet marker, the fixed result path, the
    // halves' texts unchanged; the status is dropped.
    DemoRealMachineMacEvidencePacket evidencePacket() const;

    static DemoRealMachineSessionPackage fromJson(const platform::Json& value);
    bool operator==(const DemoRealMachineSessionPackage&) const = default;
};

class DemoRealMachineEvidenceSmokeError : public Error {
public:
    enum class Case { invalidMarker, invalidPacket, livePairingBlocked, liveDisplayBlocked };

    Case kind = Case::invalidPacket;
    // The marker as read, the packet's JSON key, or a lane's blocker text.
    std::string text;

    static DemoRealMachineEvidenceSmokeError invalidMarker(std::string marker);
    static DemoRealMachineEvidenceSmokeError invalidPacket(std::string field);
    // Recorded in the client shell model for a lane that could not run; never thrown.
    static DemoRealMachineEvidenceSmokeError livePairingBlocked(std::string blocker);
    static DemoRealMachineEvidenceSmokeError liveDisplayBlocked(std::string blocker);

    bool operator==(const DemoRealMachineEvidenceSmokeError& other) const {
        return kind == other.kind && text == other.text;
    }
    std::int64_t diagnosticCode() const noexcept override { return static_cast<std::int64_t>(kind); }

private:
    DemoRealMachineEvidenceSmokeError(Case kind, std::string description, std::string text)
        : Error(std::move(description)), kind(kind), text(std::move(text)) {}
};

// What one evidence run read, tried and recorded.
struct DemoRealMachineEvidenceSmokeResult {
    DemoRealMachineMacEvidencePacket packet;
    std::string packetSource;
    DemoLiveSessionEndpoint pairingTarget;
    DemoLiveSessionEndpoint displayTarget;
    std::string packagePhase; // "packet_ready"
    std::string pairingPhase; // "connected" or "blocked_unreachable"
    std::optional<std::string> pairingId;
    std::optional<std::string> pinDisplay;
    std::optional<std::string> pairingBlocker;
    std::string clipboardPhase;
    ClipboardOffer clipboardOffer;
    std::string clipboardSource;
    std::string displayPhase; // "frame_ready" or "blocked_unreachable"
    std::optional<DisplayFramePreview> displayPreview;
    std::optional<std::string> displayBlocker;
    ClientShellSnapshot snapshot;

    // Captured only with pairing "connected" and display "frame_ready", exactly.
    std::string overallStatus() const;

    bool operator==(const DemoRealMachineEvidenceSmokeResult&) const = default;
};

// A time-out the run cannot honour: not a number, not above 0, or more seconds
// than a millisecond count in 32 bits holds.
class DemoRealMachineEvidenceTimeoutError : public Error {
public:
    double timeout = 0;

    explicit DemoRealMachineEvidenceTimeoutError(double timeout);
};

namespace DemoRealMachineEvidenceSmoke {

inline constexpr std::string_view successMarker = "APPLE_MVP_REAL_MACHINE_EVIDENCE_SMOKE_OK";
inline constexpr std::string_view defaultPacketPath =
    ".tmp/mvp-real-machine-session-package/mac-evidence-packet.json";
inline constexpr double maximumTimeout = 2147483;

inline constexpr std::string_view packetMarker = "MVP_REAL_MACHINE_MAC_EVIDENCE_PACKET_READY";
inline constexpr std::string_view packageMarker = "MVP_REAL_MACHINE_SESSION_PACKAGE_OK";
inline constexpr std::string_view expectedTask = "QV-TASK-0224";
inline constexpr std::string_view expectedResultFileName =
    "QV-TASK-0224-apple-real-machine-mvp-evidence-result.md";
inline constexpr std::string_view packageResultPath =
    "coordination/results/QV-TASK-0224-apple-real-machine-mvp-evidence-result.md";

// The default packet: pretty-printed JSON, keys in field order. Both targets are
// at 127.0.0.2, so a run that follows it dials nobody's machine.
extern const std::string_view fixturePacketJSON;

// A flat packet, or a session package's packet. The reader's JsonReadError for
// bytes that are no JSON object or array (or a document over the harness bound);
// invalidPacket "marker" for an array or a marker that is no text; invalidMarker
// for a marker that is neither; the typed decoder's JsonReadError for a missing
// or mistyped field. Checks nothing else.
DemoRealMachineMacEvidencePacket parsePacket(ByteView bytes);

// The packet's rules in order, throwing at the first broken: the marker, the
// task, the result file name, the live serve and clipboard commands, the three
// evidence texts, then both targets as host and port (the endpoint parser's
// invalidAppleTarget).
void validate(const DemoRealMachineMacEvidencePacket& packet);

// Reads the packet (the given bytes, else the default packet file under the
// working folder, else the embedded packet), checks it and the embedded hand-off,
// tries the live pairing lane, imports the clipboard artifact (the embedded offer
// when none is there) and tries the live display lane. A lane that cannot reach
// Windows is recorded as blocked; input faults are thrown. Files are read through
// the bounded harness reader, and the time-out is checked before anything else.
DemoRealMachineEvidenceSmokeResult run(const std::optional<Bytes>& packetData,
                                      const std::optional<std::string>& packetSource, double timeout);
// The same, with relative paths resolved against `workingFolder`.
DemoRealMachineEvidenceSmokeResult run(const std::optional<Bytes>& packetData,
                                      const std::optional<std::string>& packetSource, double timeout,
                                      const std::filesystem::path& workingFolder);

} // namespace DemoRealMachineEvidenceSmoke

namespace DemoRealMachineEvidenceSmokeReport {
// 44 lines; values escaped, so a peer's text cannot end its line.
std::string render(const DemoRealMachineEvidenceSmokeResult& result);
} // namespace DemoRealMachineEvidenceSmokeReport

} // namespace quandrel
