#include "HarnessKit/LiveReceiver/DisplayStreamFirstFrameTimeline.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/Text/Text.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace quandrel {

namespace {

using Phase = DisplayStreamFirstFramePhase;

constexpr std::array<std::pair<Phase, std::string_view>, 6> phaseTexts = {{
    {Phase::displaySessionReceived, "display_session_received"},
    {Phase::dataChannelConnectStarted, "data_channel_connect_started"},
    {Phase::dataChannelConnected, "data_channel_connected"},
    {Phase::firstPacketReceived, "first_packet_received"},
    {Phase::firstFrameDecoded, "first_frame_decoded"},
    {Phase::firstFrameRendered, "first_frame_rendered"},
}};

std::string milliseconds(const std::optional<double>& value) {
    return value ? platform::fixedDecimal(*value, 3) : "unknown";
}

} // namespace

std::string_view toString(Phase phase) {
    for (const auto& [value, text] : phaseTexts) {
        if (value == phase) {
            return text;
        }
    }
    return {};
}

std::optional<Phase> parseDisplayStreamFirstFramePhase(std::string_view text) {
    for (const auto& [value, name] : phaseTexts) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

bool DisplayStreamFirstFrameTimelineSnapshot::isComplete() const {
    return std::all_of(allDisplayStreamFirstFramePhases.begin(), allDisplayStreamFirstFramePhases.end(),
                       [this](Phase phase) { return timestampsNs.contains(phase); });
}

std::optional<double> DisplayStreamFirstFrameTimelineSnapshot::elapsedMilliseconds(Phase from,
                                                                                   Phase to) const {
    const auto start = timestampsNs.find(from);
    const auto end = timestampsNs.find(to);
    if (start == timestampsNs.end() || end == timestampsNs.end() || end->second < start->second) {
        return std::nullopt;
    }
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(end->second, start->second, &difference)) {
        return std::nullopt; // centuries apart: no monotonic clock gives that
    }
    return static_cast<double>(difference) / 1'000'000.0;
}

std::optional<double> DisplayStreamFirstFrameTimelineSnapshot::totalMilliseconds() const {
    return elapsedMilliseconds(Phase::displaySessionReceived, Phase::firstFrameRendered);
}
std::optional<double> DisplayStreamFirstFrameTimelineSnapshot::connectMilliseconds() const {
    return elapsedMilliseconds(Phase::dataChannelConnectStarted, Phase::dataChannelConnected);
}
std::optional<double> DisplayStreamFirstFrameTimelineSnapshot::connectedToFirstPacketMilliseconds() const {
    return elapsedMilliseconds(Phase::dataChannelConnected, Phase::firstPacketReceived);
}
std::optional<double> DisplayStreamFirstFrameTimelineSnapshot::firstPacketToDecodeMilliseconds() const {
    return elapsedMilliseconds(Phase::firstPacketReceived, Phase::firstFrameDecoded);
}
std::optional<double> DisplayStreamFirstFrameTimelineSnapshot::decodeToRenderMilliseconds() const {
    return elapsedMilliseconds(Phase::firstFrameDecoded, Phase::firstFrameRendered);
}

std::optional<std::string> DisplayStreamFirstFrameTimelineSnapshot::compactSummary() const {
    const std::optional<double> total = totalMilliseconds();
    const std::optional<double> connect = connectMilliseconds();
    const std::optional<double> packet = connectedToFirstPacketMilliseconds();
    const std::optional<double> decode = firstPacketToDecodeMilliseconds();
    const std::optional<double> render = decodeToRenderMilliseconds();
    if (!total || !connect || !packet || !decode || !render) {
        return std::nullopt;
    }
    const std::string dot = " \u00B7 ";
    return "First screen " + platform::fixedDecimal(*total / 1000.0, 2) + "s" + dot + "connect " +
           platform::fixedDecimal(*connect, 0) + "ms" + dot + "packet " + platform::fixedDecimal(*packet, 0) +
           "ms" + dot + "decode " + platform::fixedDecimal(*decode, 0) + "ms" + dot + "render " +
           platform::fixedDecimal(*render, 0) + "ms";
}

std::map<std::string, std::string> DisplayStreamFirstFrameTimelineSnapshot::diagnosticDetails() const {
    std::map<std::string, std::string> details;
    details["operation_id"] = operationId;
    details["correlation_id"] = correlationId;
    details["complete"] = isComplete() ? "true" : "false";
    for (const auto& [phase, text] : phaseTexts) {
        const auto at = timestampsNs.find(phase);
        details[std::string(text) + "_at_ns"] =
            at == timestampsNs.end() ? "unknown" : platform::decimal(at->second);
    }
    details["total_ms"] = milliseconds(totalMilliseconds());
    details["connect_ms"] = milliseconds(connectMilliseconds());
    details["connected_to_first_packet_ms"] = milliseconds(connectedToFirstPacketMilliseconds());
    details["first_packet_to_decode_ms"] = milliseconds(firstPacketToDecodeMilliseconds());
    details["decode_to_render_ms"] = milliseconds(decodeToRenderMilliseconds());
    return details;
}

DisplayStreamFirstFrameTimeline::DisplayStreamFirstFrameTimeline(std::string operationId,
                                                                 std::string correlationId,
                                                                 std::int64_t displaySessionReceivedAtNs)
    : operationId_(std::move(operationId)), correlationId_(std::move(correlationId)) {
    timestampsNs_[Phase::displaySessionReceived] = displaySessionReceivedAtNs;
}

std::int64_t DisplayStreamFirstFrameTimeline::nowNanoseconds() {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(platform::monotonicNanoseconds(), std::numeric_limits<std::int64_t>::max()));
}

bool DisplayStreamFirstFrameTimeline::mark(Phase phase, std::int64_t atNs) {
    std::lock_guard guard(lock_);
    return timestampsNs_.emplace(phase, atNs).second;
}

DisplayStreamFirstFrameTimelineSnapshot DisplayStreamFirstFrameTimeline::snapshot() const {
    std::lock_guard guard(lock_);
    return {operationId_, correlationId_, timestampsNs_};
}

} // namespace quandrel
