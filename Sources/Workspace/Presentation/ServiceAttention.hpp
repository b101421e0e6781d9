#pragma once

// Whether the connection service's own state needs the user, and why. The title
// bar's status pill and the tray both ask here, so the two never disagree.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

enum class MacServiceAttention { none, noUsableNetwork, serviceStopped };

// Starting, discoverable and hidden from discovery need nothing; no usable network
// and a stopped service do.
MacServiceAttention serviceAttention(MacUnifiedServiceAvailability availability) noexcept;

} // namespace quandrel
