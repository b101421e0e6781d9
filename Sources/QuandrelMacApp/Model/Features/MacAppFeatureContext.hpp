#pragma once

// What a feature's model port (Model/<Feature>/) is built with: the workspace
// service it asks (its room by `room<…>()`), the model's executor, the model's
// notice and current activity, and the call that has the feature's panel read
// again. The model itself names no such feature.

#include "Platform/Dispatch/SerialExecutor.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"
#include "QuandrelMacUnified/Presentation/MacBackgroundPresentation.hpp"

#include <functional>
#include <memory>
#include <string>

namespace quandrel {

struct MacAppFeatureContext {
    // None in a model built without a service.
    std::shared_ptr<MacUnifiedWorkspaceService> service;
    std::shared_ptr<platform::SerialExecutor> executor;
    // Any thread: the panels are read again, on the executor; nothing once their
    // owner is gone.
    std::function<void()> changed;
    // On the executor: the model's one-line notice; nothing once the model is gone.
    std::function<void(std::string)> notice;
    // On the executor: whether this computer's activity of the kind is the current
    // one; false once the model is gone.
    std::function<bool(MacBackgroundActivityKind)> ownsActivity;
};

} // namespace quandrel
