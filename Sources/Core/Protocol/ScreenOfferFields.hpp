#pragma once

// The wire tables of the screen frames, shared by the host's frames and the
// tablet's form of the offer so that both read and write the same keys.

#include "Core/Protocol/WorkspaceOperationHead+Fields.hpp"

#include <tuple>

namespace quandrel::wirefields {

// The workspace frame head, the screen operation and the stream every screen frame
// begins with, then the frame's own.
template <class Frame, class... Own> auto screenFrameFields(Own... own) {
    return workspaceFrameFields<Frame>(memberField<Frame>("screen_operation_id", &Frame::screenOperationID),
                                       memberField<Frame>("stream_id", &Frame::streamID), own...);
}

// The 22 members of a screen offer, then any the frame adds.
template <class Offer, class... Extra> auto screenOfferFields(Extra... extra) {
    return screenFrameFields<Offer>(
        memberField<Offer>("mode", &Offer::mode), memberField<Offer>("route", &Offer::route),
        memberField<Offer>("source_width", &Offer::sourceWidth),
        memberField<Offer>("source_height", &Offer::sourceHeight),
        memberField<Offer>("target_fps", &Offer::targetFPS),
        memberField<Offer>("placement", &Offer::placement),
        memberField<Offer>("display_bounds", &Offer::displayBounds),
        memberField<Offer>("primary_display_bounds", &Offer::primaryDisplayBounds),
        memberField<Offer>("topology_generation", &Offer::topologyGeneration),
        memberField<Offer>("media_host", &Offer::mediaHost),
        memberField<Offer>("media_port", &Offer::mediaPort), memberField<Offer>("codec", &Offer::codec),
        memberField<Offer>("transport", &Offer::transport), extra...);
}

template <class Frame> auto screenStateFields() {
    return screenFrameFields<Frame>(memberField<Frame>("state", &Frame::state),
                                    memberField<Frame>("message", &Frame::message));
}

template <class Frame> auto screenStopFields() {
    return screenFrameFields<Frame>(memberField<Frame>("reason", &Frame::reason));
}

} // namespace quandrel::wirefields
