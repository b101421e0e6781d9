#include "Core/Input/ControlFrameMembers.hpp"

#include "Core/Input/ControlFrameMembers+Fields.hpp"

#include <cmath>

namespace quandrel {

namespace {

const auto sampleFields = std::make_tuple(
    wirefields::field("event_id", &ControlInputSample::eventID),
    wirefields::field("contact_id", &ControlInputSample::contactID),
    wirefields::field("source", &ControlInputSample::source),
    wirefields::field("phase", &ControlInputSample::phase),
    wirefields::field("x", &ControlInputSample::x), wirefields::field("y", &ControlInputSample::y),
    wirefields::field("pressure", &ControlInputSample::pressure),
    wirefields::field("altitude", &ControlInputSample::altitude),
    wirefields::field("azimuth", &ControlInputSample::azimuth),
    wirefields::field("timestamp_ns", &ControlInputSample::timestampNs));

constexpr double maxPenAltitude = 1.5707963267948966; // pi / 2
constexpr double maxPenAzimuth = 6.283185307179586;   // 2 pi

// Inclusive; NaN is never in range.
bool within(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

bool isPhase(const std::string& phase) {
    return phase == "began" || phase == "moved" || phase == "ended" || phase == "cancelled";
}

} // namespace

platform::Json ControlInputSample::toJson() const {
    return wirefields::encodeRecord(*this, sampleFields);
}

ControlInputSample ControlInputSample::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<ControlInputSample>(json, sampleFields);
}

namespace ControlSampleRule {

std::optional<std::string_view> firstFailure(const std::vector<ControlInputSample>& samples) noexcept {
    if (samples.empty() || static_cast<std::int64_t>(samples.size()) > maximumSamplesPerBatch) {
        return batchSizeText;
    }
    std::uint64_t previousEventID = 0;
    for (const auto& sample : samples) {
        const bool acceptable = sample.eventID > previousEventID && sample.contactID >= 1 &&
                                sample.contactID <= maximumConcurrentContacts &&
                                (sample.source == "touch" || sample.source == "pencil") &&
                                isPhase(sample.phase) && within(sample.x, 0, 1) && within(sample.y, 0, 1) &&
                                sample.timestampNs >= 1 &&
                                (!sample.pressure || within(*sample.pressure, 0, 1)) &&
                                (!sample.altitude || within(*sample.altitude, 0, maxPenAltitude)) &&
                                (!sample.azimuth || within(*sample.azimuth, 0, maxPenAzimuth)) &&
                                (sample.source != "pencil" || sample.pressure.has_value());
        if (!acceptable) {
            return samplesText;
        }
        previousEventID = sample.eventID;
    }
    return std::nullopt;
}

} // namespace ControlSampleRule

} // namespace quandrel
