#pragma once

#include <string_view>

namespace quandrel {

// Whether a closing workspace connection counts as a failed QR handshake.
namespace WorkspaceConnectionClosurePolicy {

// With a QR invitation: yes when the closure message holds any secure-channel wire
// code (plain, case-sensitive substring search), or when no workspace became active.
// Without one: never.
bool isQrHandshakeFailure(bool hasQrInvitation, bool hasActiveWorkspace, std::string_view closureMessage);

} // namespace WorkspaceConnectionClosurePolicy

} // namespace quandrel
