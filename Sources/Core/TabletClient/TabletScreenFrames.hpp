#pragma once

// The screen frames as a tablet client holds them: the host's offer with the
// media generation of the stream it names, a report on one screen operation and
// its end (the host's members and keys), and the check that ties an opened
// display stream to its offer.

#include "Platform/Json/JsonFwd.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Core/Screen/ScreenOfferMembers.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// "workspace.screen.offer": the host's 22 members in the same order and keys,
// then the media generation of the stream it names.
struct TabletScreenOfferFrame : ScreenOfferMembers {
    static constexpr std::string_view offerType = "workspace.screen.offer";

    std::optional<std::int64_t> mediaGeneration; // "media_generation"; absent means the first stream

    std::int64_t resolvedMediaGeneration() const { return mediaGeneration.value_or(1); }

    bool operator==(const TabletScreenOfferFrame&) const = default;
    platform::Json toJson() const;
    static TabletScreenOfferFrame fromJson(const platform::Json& json); // throws JsonReadError
};

// "workspace.screen.state". Reading takes only the keys from "request_id" on: a
// read frame always carries this type and "0.1".
struct TabletScreenStateFrame : ScreenStateMembers {
    TabletScreenStateFrame() = default;
    TabletScreenStateFrame(const TabletScreenOfferFrame& offer, std::string state,
                                std::string message);

    bool operator==(const TabletScreenStateFrame&) const = default;
    platform::Json toJson() const;
    static TabletScreenStateFrame fromJson(const platform::Json& json);
};

// "workspace.screen.stop"; an empty reason becomes "screen_stop". Read as the state frame is.
struct TabletScreenStopFrame : ScreenStopMembers {
    TabletScreenStopFrame() = default;
    TabletScreenStopFrame(const TabletScreenOfferFrame& offer, std::string reason);

    bool operator==(const TabletScreenStopFrame&) const = default;
    platform::Json toJson() const;
    static TabletScreenStopFrame fromJson(const platform::Json& json);
};

namespace TabletScreenStreamValidator {
// Throws TabletWorkspaceError::staleOwner unless the stream's session,
// stream, host, receiver, request, operation, codec and transport are the
// offer's, and its frame rate is the offer's when the offer names one.
void validate(const DisplayStreamStart& start, const TabletScreenOfferFrame& offer);
} // namespace TabletScreenStreamValidator

} // namespace quandrel
