#pragma once

// Which room serves a registered feature (Features/FeatureRegistry.hpp).
// The registry sits below the rooms and cannot name them, so each room's own header
// says it, beside its class:
//
//     template <> struct RoomFor<FeatureRegistry::Clipboard> {
//         using type = ClipboardRoom;
//     };
//
// The room list (Connectivity/WorkspaceRooms.hpp) takes the rooms from
// here in the registry's order, and refuses to build when a feature with frames has
// no room or its room does not receive them. A second room for the same feature is
// a redefinition of the specialization.

#include "Workspace/Features/FeatureRegistry.hpp"

namespace quandrel {

// No `type`: no room serves the feature.
template <class Feature> struct RoomFor {};

} // namespace quandrel
