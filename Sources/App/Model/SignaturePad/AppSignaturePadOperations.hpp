#pragma once

// The signature pad's operations as the windows reach them: the feature's port
// (AppSignaturePadPort) implements them, and the home's signature-pad section calls
// it directly. Each does nothing without a service. On the model's executor.

#include "Platform/Dispatch/SerialExecutor.hpp"
#include "Platform/Geometry/Geometry.hpp"
#include "Workspace/Presentation/BackgroundPresentation.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quandrel {

class AppSignaturePadOperations {
public:
    virtual ~AppSignaturePadOperations() = default;

    // The executor the operations run on; a start from the selector hops onto it.
    virtual std::shared_ptr<platform::SerialExecutor> executor() const = 0;
    // Whether the panel offers a start now.
    virtual bool canStartSignaturePad() const = 0;

    // `region` in root-window coordinates on the display `displayID`; the process,
    // when known, is the application under the region.
    virtual void startSignaturePad(const platform::Rect& region, std::uint32_t displayID,
                                   std::optional<std::int32_t> targetProcessIdentifier) = 0;
    // None: whatever signature-pad session is current.
    virtual void stopSignaturePad(const std::string& reason,
                                  const std::optional<BackgroundExactOwner>& expectedOwner) = 0;
};

} // namespace quandrel
