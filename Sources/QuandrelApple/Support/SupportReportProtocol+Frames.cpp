#include "QuandrelApple/Support/SupportReportProtocol+Frames.hpp"

#include "QuandrelApple/Protocol/ProtocolModels+Fields.hpp"

#include <tuple>

namespace quandrel {

namespace {

using wirefields::field;

// "type", "protocol_version" and the five workspace identifiers, then the frame's own.
template <class Frame, class... Own> auto supportFields(Own... own) {
    return std::tuple_cat(
        std::make_tuple(field("type", &Frame::type), field("protocol_version", &Frame::protocolVersion),
                        field("request_id", &Frame::requestID), field("host_device_id", &Frame::hostDeviceID),
                        field("client_device_id", &Frame::clientDeviceID),
                        field("session_id", &Frame::sessionID),
                        field("connection_instance_id", &Frame::connectionInstanceID)),
        std::make_tuple(own...));
}

const auto requestFields = supportFields<SupportReportContributionRequest>(
    field("operation_id", &SupportReportContributionRequest::operationID),
    field("report_id", &SupportReportContributionRequest::reportID),
    field("expires_in_seconds", &SupportReportContributionRequest::expiresInSeconds));

const auto contributionFields =
    supportFields<SupportReportContribution>(field("operation_id", &SupportReportContribution::operationID),
                                             field("report_id", &SupportReportContribution::reportID));

const auto noticeFields = supportFields<SupportIncidentPendingNotice>(
    field("reason", &SupportIncidentPendingNotice::reason),
    field("incident_at_utc", &SupportIncidentPendingNotice::incidentAtUTC));

} // namespace

#define QUANDREL_SUPPORT_FRAME_JSON(Frame, fields)                                                           \
    platform::Json Frame::toJson() const {                                                                   \
        return wirefields::encodeRecord(*this, fields);                                                      \
    }                                                                                                        \
    Frame Frame::fromJson(const platform::Json& json) {                                                      \
        return wirefields::decodeRecord<Frame>(json, fields);                                                \
    }

QUANDREL_SUPPORT_FRAME_JSON(SupportReportContributionRequest, requestFields)
QUANDREL_SUPPORT_FRAME_JSON(SupportReportContribution, contributionFields)
QUANDREL_SUPPORT_FRAME_JSON(SupportIncidentPendingNotice, noticeFields)

#undef QUANDREL_SUPPORT_FRAME_JSON

} // namespace quandrel
