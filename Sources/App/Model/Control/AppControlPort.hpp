#pragma once

// Pointer control's model port (registered in AppFeatureList.hpp): the request,
// its stop, and the pointer events sent while control is active, over the workspace
// service of the feature context. A request the service did not send becomes the
// model's notice. On the model's executor.

#include "App/Model/Control/AppControlOperations.hpp"
#include "App/Model/Features/AppFeatureContext.hpp"

#include <string_view>

namespace quandrel {

class AppControlPort final : public AppControlOperations {
public:
    explicit AppControlPort(AppFeatureContext context);

    void requestControl() override;
    // Only while this computer's control activity is the current one.
    void stopControl() override;
    bool sendControlPointer(std::string_view phase, double x, double y) override;

private:
    void checkExecutor() const;

    AppFeatureContext context_;
};

} // namespace quandrel
