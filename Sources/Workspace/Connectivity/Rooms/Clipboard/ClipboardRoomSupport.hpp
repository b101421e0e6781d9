#pragma once

// Small steps the clipboard room's sources share.

#include "Workspace/Features/ClipboardSnapshot.hpp"
#include "Workspace/Features/FeatureWireContracts.hpp"
#include "Workspace/Workspace/DesktopWorkspaceCoordinator.hpp"

#include <exception>

namespace quandrel::clipboard_room {

// No clipboard operation in either direction is under way.
inline bool isResting(ClipboardPhase phase) {
    return phase == ClipboardPhase::idle || phase == ClipboardPhase::applied ||
           phase == ClipboardPhase::declined || phase == ClipboardPhase::failed;
}

// The owner rebuilt from the workspace equals `owner`; one that cannot be rebuilt does not.
inline bool ownerStillCurrent(const DesktopWorkspaceSnapshot& workspace,
                              const OperationOwner& owner) {
    try {
        return OperationOwner(workspace, owner.operationID()) == owner;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace quandrel::clipboard_room
