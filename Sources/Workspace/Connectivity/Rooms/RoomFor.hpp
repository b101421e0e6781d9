#pragma once

// Which room serves a registered feature (Features/MacUnifiedFeatureRegistry.hpp).
// The registry sits below the rooms and cannot name them, so each room's own header
// says it, beside its class:
//
//     template <> struct MacUnifiedRoomFor<MacUnifiedFeatureRegistry::Clipboard> {
//         using type = MacUnifiedClipboardRoom;
//     };
//
// The room list (Connectivity/MacUnifiedWorkspaceRooms.hpp) takes the rooms from
// here in the registry's order, and refuses to build when a feature with frames has
// no room or its room does not receive them. A second room for the same feature is
// a redefinition of the specialization.

#include "QuandrelMacUnified/Features/MacUnifiedFeatureRegistry.hpp"

namespace quandrel {

// No `type`: no room serves the feature.
template <class Feature> struct MacUnifiedRoomFor {};

} // namespace quandrel
