#pragma once

// Pointer control's model port (registered in MacAppFeatureList.hpp): the request,
// its stop, and the pointer events sent while control is active, over the workspace
// service of the feature context. A request the service did not send becomes the
// model's notice. On the model's executor.

#include "QuandrelMacApp/Model/Control/MacAppControlOperations.hpp"
#include "QuandrelMacApp/Model/Features/MacAppFeatureContext.hpp"

#include <string_view>

namespace quandrel {

class MacAppControlPort final : public MacAppControlOperations {
public:
    explicit MacAppControlPort(MacAppFeatureContext context);

    void requestControl() override;
    // Only while this computer's control activity is the current one.
    void stopControl() override;
    bool sendControlPointer(std::string_view phase, double x, double y) override;

private:
    void checkExecutor() const;

    MacAppFeatureContext context_;
};

} // namespace quandrel
