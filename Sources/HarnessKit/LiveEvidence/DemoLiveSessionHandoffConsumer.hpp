#pragma once

// The Mac's check of a Windows live-session hand-off, with its embedded default
// hand-off so that it runs without a file. A run decodes the document, holds it
// against the live demo's fixed expectations and stops at the first rule broken;
// otherwise it returns the targets, lane statuses, payloads and gates. Pure.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "HarnessKit/HarnessSupport/DemoLiveSessionHandoffReadiness.hpp"
#include "HarnessKit/HarnessSupport/WindowsDemoLiveSessionHandoff.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct DemoLiveSessionHandoffSmokeResult {
    WindowsDemoLiveSessionHandoff handoff;
    DemoLiveSessionHandoffReadiness readiness;

    bool operator==(const DemoLiveSessionHandoffSmokeResult&) const = default;
};

namespace DemoLiveSessionHandoffConsumer {

inline constexpr std::string_view successMarker = "APPLE_MVP_LIVE_SESSION_HANDOFF_SMOKE_OK";
inline constexpr std::string_view windowsMarker = "WINDOWS_MVP_LIVE_SESSION_HANDOFF_OK";

// The default hand-off: pretty-printed ASCII JSON, keys in declaration order. Its
// host is a loopback address, so a harness that follows it dials nobody's machine.
extern const std::string_view fixtureJSON;
// The UTF-8 bytes of fixtureJSON, made afresh on each call.
Bytes fixtureData();

// run(fixtureData()).
DemoLiveSessionHandoffSmokeResult run();
// The reader's JsonReadError unchanged, or the DemoLiveSessionHandoffConsumerError
// of the first rule the document breaks.
DemoLiveSessionHandoffSmokeResult run(ByteView handoffData);
DemoLiveSessionHandoffReadiness validate(const WindowsDemoLiveSessionHandoff& handoff);

} // namespace DemoLiveSessionHandoffConsumer

namespace DemoLiveSessionHandoffSmokeReport {

// The 38 lines; cannot fail. Without a path, the embedded hand-off's label.
std::string render(const DemoLiveSessionHandoffSmokeResult& result,
                   const std::optional<std::string>& artifactPath);

} // namespace DemoLiveSessionHandoffSmokeReport

} // namespace quandrel
