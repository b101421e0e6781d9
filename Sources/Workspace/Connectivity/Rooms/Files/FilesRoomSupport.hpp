#pragma once

// Small steps the files room's sources share.

#include "Workspace/Features/FeatureWireContracts.hpp"
#include "Workspace/Workspace/DesktopWorkspaceCoordinator.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

namespace quandrel::files_room {

// The owner of that operation in the workspace; none when it is not exactly active.
inline std::optional<OperationOwner> ownerIn(const DesktopWorkspaceSnapshot& workspace,
                                                       std::string_view operationID) {
    try {
        return OperationOwner(workspace, operationID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

inline double percentOf(std::int64_t bytes, std::int64_t total) {
    return total == 0 ? 100.0 : static_cast<double>(bytes) * 100.0 / static_cast<double>(total);
}

} // namespace quandrel::files_room
