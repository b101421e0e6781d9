#pragma once

// The application model's signature-pad operations as the windows reach them: the
// model implements them, and the home's signature-pad room holds the model through
// this port and calls it directly. Each looks for the service at the moment it runs
// and does nothing without one. On the model's executor.

#include "Platform/Geometry/Geometry.hpp"
#include "QuandrelMacUnified/Presentation/MacBackgroundPresentation.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quandrel {

class MacAppSignaturePadOperations {
public:
    virtual ~MacAppSignaturePadOperations() = default;

    // `region` in root-window coordinates on the display `displayID`; the process,
    // when known, is the application under the region.
    virtual void startSignaturePad(const platform::Rect& region, std::uint32_t displayID,
                                   std::optional<std::int32_t> targetProcessIdentifier) = 0;
    // None: whatever signature-pad session is current.
    virtual void stopSignaturePad(const std::string& reason,
                                  const std::optional<MacBackgroundExactOwner>& expectedOwner) = 0;
};

} // namespace quandrel
