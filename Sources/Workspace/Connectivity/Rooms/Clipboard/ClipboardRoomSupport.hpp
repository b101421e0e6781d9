#pragma once

// Small steps the clipboard room's sources share.

#include "QuandrelMacUnified/Features/MacUnifiedClipboardSnapshot.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts.hpp"
#include "QuandrelMacUnified/Workspace/MacDesktopWorkspaceCoordinator.hpp"

#include <exception>

namespace quandrel::clipboard_room {

// No clipboard operation in either direction is under way.
inline bool isResting(MacUnifiedClipboardPhase phase) {
    return phase == MacUnifiedClipboardPhase::idle || phase == MacUnifiedClipboardPhase::applied ||
           phase == MacUnifiedClipboardPhase::declined || phase == MacUnifiedClipboardPhase::failed;
}

// The owner rebuilt from the workspace equals `owner`; one that cannot be rebuilt does not.
inline bool ownerStillCurrent(const MacDesktopWorkspaceSnapshot& workspace,
                              const MacUnifiedOperationOwner& owner) {
    try {
        return MacUnifiedOperationOwner(workspace, owner.operationID()) == owner;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace quandrel::clipboard_room
