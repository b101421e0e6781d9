#pragma once

// What a feature's model port (Model/<Feature>/) is built with: the workspace
// service it asks (its room by `room<…>()`), the model's executor, and the call
// that has the feature's panel read again. The model itself names no such feature.

#include "Platform/Dispatch/SerialExecutor.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include <functional>
#include <memory>

namespace quandrel {

struct MacAppFeatureContext {
    // None in a model built without a service.
    std::shared_ptr<MacUnifiedWorkspaceService> service;
    std::shared_ptr<platform::SerialExecutor> executor;
    // Any thread: the panels are read again, on the executor; nothing once their
    // owner is gone.
    std::function<void()> changed;
};

} // namespace quandrel
