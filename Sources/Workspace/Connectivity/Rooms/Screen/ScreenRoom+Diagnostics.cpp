// The detail maps of the screen rows: the hosted stream's telemetry and the
// offer's display topology. Numbers never follow the locale.

#include "Workspace/Connectivity/Rooms/Screen/ScreenRoom.hpp"

#include "Workspace/Input/ControlInjector.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace quandrel {

namespace {

constexpr std::string_view unavailable = "unavailable";

// printf's "%.<precision>f", in the C locale whatever the process's.
std::string fixed(double value, int precision) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return std::string(buffer, result.ptr);
}

std::string fixed4(double value) {
    return fixed(value, 4);
}

template <class Int> std::string number(Int value) {
    return std::to_string(value);
}

std::string boundsText(const ScreenDisplayBounds& bounds) {
    return "x=" + fixed4(bounds.x) + ",y=" + fixed4(bounds.y) + ",w=" + fixed4(bounds.width) +
           ",h=" + fixed4(bounds.height);
}

// Entries win over the display details on equal keys.
DiagnosticDetails merged(DiagnosticDetails base, const DiagnosticDetails& entries) {
    for (const auto& [key, value] : entries) {
        base[key] = value;
    }
    return base;
}

} // namespace

DiagnosticDetails
ScreenRoom::telemetryDetails(const std::optional<VirtualDisplayStreamHostTelemetry>& value) {
    if (!value) {
        return {};
    }
    const auto& t = *value;
    const auto distinct = t.distinctCaptureGenerationPacketCount;
    const auto distinctSigned = static_cast<std::int64_t>(std::min<std::uint64_t>(
        distinct, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    std::int64_t withoutPacket = 0;
    if (__builtin_sub_overflow(t.captureCallbackCount, distinctSigned, &withoutPacket) || withoutPacket < 1) {
        withoutPacket = 0;
    }
    const bool everyPacketDistinct = t.packetsSent > 0 && t.reusedCaptureGenerationPacketCount == 0 &&
                                     t.unclassifiedCaptureGenerationPacketCount == 0 &&
                                     distinct == t.packetsSent;
    const double ratio =
        t.packetsSent == 0 ? 0.0 : static_cast<double>(distinct) / static_cast<double>(t.packetsSent);
    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    return {
        {"received_capture_callback_count", number(t.receivedCaptureCallbackCount)},
        {"capture_callback_count", number(t.captureCallbackCount)},
        {"idle_capture_callback_count", number(t.idleCaptureCallbackCount)},
        {"blank_capture_callback_count", number(t.blankCaptureCallbackCount)},
        {"suspended_capture_callback_count", number(t.suspendedCaptureCallbackCount)},
        {"started_capture_callback_count", number(t.startedCaptureCallbackCount)},
        {"stopped_capture_callback_count", number(t.stoppedCaptureCallbackCount)},
        {"unknown_status_capture_callback_count", number(t.unknownStatusCaptureCallbackCount)},
        {"capture_callback_interval_average_ns", number(t.captureCallbackIntervalAverageNs)},
        {"capture_callback_interval_p95_ns", number(t.captureCallbackIntervalP95Ns)},
        {"capture_callback_interval_max_ns", number(t.captureCallbackIntervalMaxNs)},
        {"encoded_frame_count", number(t.encodedFrameCount)},
        {"packets_sent", number(t.packetsSent)},
        {"congestion_resync_count", number(t.congestionResyncCount)},
        {"distinct_capture_generation_packets", number(distinct)},
        {"reused_capture_generation_packets", number(t.reusedCaptureGenerationPacketCount)},
        {"unclassified_capture_generation_packets", number(t.unclassifiedCaptureGenerationPacketCount)},
        {"submitted_distinct_capture_generations", number(t.submittedDistinctCaptureGenerationCount)},
        {"submitted_reused_capture_generations", number(t.submittedReusedCaptureGenerationCount)},
        {"skipped_capture_generations", number(t.skippedCaptureGenerationCount)},
        {"capture_callbacks_without_packet", number(withoutPacket)},
        {"capture_to_encode_output_average_ns", number(t.captureToEncodeOutputAverageNs)},
        {"capture_to_encode_output_max_ns", number(t.captureToEncodeOutputMaxNs)},
        {"encode_submission_to_output_average_ns", number(t.encodeSubmissionToOutputAverageNs)},
        {"encode_submission_to_output_max_ns", number(t.encodeSubmissionToOutputMaxNs)},
        {"encode_output_to_queue_average_ns", number(t.encodeOutputToQueueAverageNs)},
        {"encode_output_to_queue_max_ns", number(t.encodeOutputToQueueMaxNs)},
        {"queue_wait_average_ns", number(t.queueWaitAverageNs)},
        {"queue_wait_max_ns", number(t.queueWaitMaxNs)},
        {"packet_build_average_ns", number(t.packetBuildAverageNs)},
        {"packet_build_max_ns", number(t.packetBuildMaxNs)},
        {"tcp_frame_encoding_average_ns", number(t.tcpFrameEncodingAverageNs)},
        {"tcp_frame_encoding_max_ns", number(t.tcpFrameEncodingMaxNs)},
        {"tcp_kernel_write_average_ns", number(t.tcpKernelWriteAverageNs)},
        {"tcp_kernel_write_max_ns", number(t.tcpKernelWriteMaxNs)},
        {"tcp_send_call_count", number(t.tcpSendCallCount)},
        {"tcp_multi_send_packet_count", number(t.tcpMultiSendPacketCount)},
        {"tcp_maximum_framed_packet_bytes", number(t.tcpMaximumFramedPacketBytes)},
        {"tcp_connection_info_sample_count", number(t.tcpConnectionInfoSampleCount)},
        {"tcp_latest_smoothed_round_trip_time_ms", number(t.tcpLatestSmoothedRoundTripTimeMs)},
        {"tcp_maximum_smoothed_round_trip_time_ms", number(t.tcpMaximumSmoothedRoundTripTimeMs)},
        {"tcp_maximum_send_buffer_bytes", number(t.tcpMaximumSendBufferBytes)},
        {"tcp_retransmit_packet_count", number(t.tcpRetransmitPacketCount)},
        {"tcp_retransmit_byte_count", number(t.tcpRetransmitByteCount)},
        {"tcp_loss_recovery_observed", flag(t.tcpLossRecoveryObserved)},
        {"tcp_reordering_observed", flag(t.tcpReorderingObserved)},
        {"adaptive_bitrate_current_bps", number(t.currentAdaptiveBitRate)},
        {"adaptive_bitrate_decrease_count", number(t.adaptiveBitRateDecreaseCount)},
        {"adaptive_bitrate_increase_count", number(t.adaptiveBitRateIncreaseCount)},
        {"adaptive_bitrate_congestion_sample_count", number(t.adaptiveBitRateCongestionSampleCount)},
        {"every_packet_has_distinct_capture_generation", flag(everyPacketDistinct)},
        {"distinct_capture_generation_packet_ratio", fixed(ratio, 6)},
    };
}

DiagnosticDetails ScreenRoom::topologyDetails(const ScreenOfferFrame& offer,
                                                        std::optional<std::uint32_t> targetDisplayID,
                                                        bool cursorMetadataEnabled) {
    const auto boundsOrUnavailable = [](const std::optional<ScreenDisplayBounds>& bounds) {
        return bounds ? boundsText(*bounds) : std::string(unavailable);
    };
    return merged(ControlInjector::displayDiagnosticDetails(targetDisplayID),
                  {
                      {"screen_mode", offer.mode},
                      {"capture_route", offer.route},
                      {"source_width", number(offer.sourceWidth.value_or(0))},
                      {"source_height", number(offer.sourceHeight.value_or(0))},
                      {"target_fps", number(offer.targetFPS.value_or(0))},
                      {"main_display_id", number(ControlInjector::mainDisplayID())},
                      {"placement",
                       offer.placement ? std::string(toString(*offer.placement)) : std::string(unavailable)},
                      {"display_bounds", boundsOrUnavailable(offer.displayBounds)},
                      {"primary_display_bounds", boundsOrUnavailable(offer.primaryDisplayBounds)},
                      {"topology_generation", offer.topologyGeneration.value_or(std::string(unavailable))},
                      {"capture_cursor_enabled", cursorMetadataEnabled ? "false" : "true"},
                      {"cursor_render_source", cursorMetadataEnabled ? "receiver_remote_cursor_overlay"
                                                                     : "host_screen_capture_embedded"},
                      {"cursor_scale_source", cursorMetadataEnabled ? "receiver_accessibility_floor"
                                                                    : "windowserver_display_geometry"},
                  });
}

} // namespace quandrel
