#pragma once

// The Mac's check of a Windows live-session hand-off, with its embedded default
// hand-off so that it runs without a file. A run decodes the document, holds it
// against the live demo's fixed expectations and stops at the first rule broken;
// otherwise it returns the targets, lane statuses, payloads and gates. Pure.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "QuandrelHarnessKit/LiveEvidence/AppleMvpLiveSessionHandoffReadiness.hpp"
#include "QuandrelHarnessKit/LiveEvidence/WindowsMvpLiveSessionHandoff.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct MvpLiveSessionHandoffSmokeResult {
    WindowsMvpLiveSessionHandoff handoff;
    AppleMvpLiveSessionHandoffReadiness readiness;

    bool operator==(const MvpLiveSessionHandoffSmokeResult&) const = default;
};

class MvpLiveSessionHandoffConsumerError : public Error {
public:
    enum class Case {
        invalidMarker,
        missingHostField,
        invalidPort,
        invalidLaneCount,
        invalidLaneStatuses,
        missingLane,
        missingCommandFile,
        invalidCommand,
        missingAppleTarget,
        invalidAppleTarget,
        targetPortMismatch,
        missingExpectedPayload,
        invalidExpectedPayload,
        missingPermissionGate,
        invalidAppleNext,
        duplicatePorts,
    };

    Case kind = Case::duplicatePorts;
    std::string text;                                // marker, field, lane, target, payload or gate
    std::int64_t count = 0;                          // invalidLaneCount
    std::map<std::string, std::string> laneStatuses; // invalidLaneStatuses

    static MvpLiveSessionHandoffConsumerError invalidMarker(std::string marker);
    static MvpLiveSessionHandoffConsumerError missingHostField(std::string field);
    static MvpLiveSessionHandoffConsumerError invalidPort(std::string port);
    static MvpLiveSessionHandoffConsumerError invalidLaneCount(std::int64_t count);
    static MvpLiveSessionHandoffConsumerError
    invalidLaneStatuses(std::map<std::string, std::string> statuses);
    static MvpLiveSessionHandoffConsumerError missingLane(std::string lane);
    static MvpLiveSessionHandoffConsumerError missingCommandFile(std::string lane);
    static MvpLiveSessionHandoffConsumerError invalidCommand(std::string lane);
    static MvpLiveSessionHandoffConsumerError missingAppleTarget(std::string lane);
    static MvpLiveSessionHandoffConsumerError invalidAppleTarget(std::string target);
    static MvpLiveSessionHandoffConsumerError targetPortMismatch(std::string lane);
    static MvpLiveSessionHandoffConsumerError missingExpectedPayload(std::string payload);
    static MvpLiveSessionHandoffConsumerError invalidExpectedPayload(std::string payload);
    static MvpLiveSessionHandoffConsumerError missingPermissionGate(std::string gate);
    static MvpLiveSessionHandoffConsumerError invalidAppleNext(std::string field);
    static MvpLiveSessionHandoffConsumerError duplicatePorts();

    bool operator==(const MvpLiveSessionHandoffConsumerError& other) const {
        return kind == other.kind && text == other.text && count == other.count &&
               laneStatuses == other.laneStatuses;
    }

private:
    MvpLiveSessionHandoffConsumerError(Case kind, std::string text, std::int64_t count,
                                       std::map<std::string, std::string> laneStatuses);
};

namespace MvpLiveSessionHandoffConsumer {

inline constexpr std::string_view successMarker = "APPLE_MVP_LIVE_SESSION_HANDOFF_SMOKE_OK";
inline constexpr std::string_view windowsMarker = "WINDOWS_MVP_LIVE_SESSION_HANDOFF_OK";

// The default hand-off: pretty-printed ASCII JSON, keys in declaration order. Its
// host is a loopback address, so a harness that follows it dials nobody's machine.
extern const std::string_view fixtureJSON;
// The UTF-8 bytes of fixtureJSON, made afresh on each call.
Bytes fixtureData();

// run(fixtureData()).
MvpLiveSessionHandoffSmokeResult run();
// The reader's JsonReadError unchanged, or the MvpLiveSessionHandoffConsumerError
// of the first rule the document breaks.
MvpLiveSessionHandoffSmokeResult run(ByteView handoffData);
AppleMvpLiveSessionHandoffReadiness validate(const WindowsMvpLiveSessionHandoff& handoff);

} // namespace MvpLiveSessionHandoffConsumer

namespace MvpLiveSessionHandoffSmokeReport {

// The 38 lines; cannot fail. Without a path, the embedded hand-off's label.
std::string render(const MvpLiveSessionHandoffSmokeResult& result,
                   const std::optional<std::string>& artifactPath);

} // namespace MvpLiveSessionHandoffSmokeReport

} // namespace quandrel
