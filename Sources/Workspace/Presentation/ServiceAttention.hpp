#pragma once

// Whether the connection service's own state needs the user, and why. The title
// bar's status pill and the tray both ask here, so the two never disagree.

#include "Workspace/Connectivity/WorkspaceService.hpp"

namespace quandrel {

enum class ServiceAttention { none, noUsableNetwork, serviceStopped };

// Starting, discoverable and hidden from discovery need nothing; no usable network
// and a stopped service do.
ServiceAttention serviceAttention(ServiceAvailability availability) noexcept;

} // namespace quandrel
