#pragma once

// The signature pad's model port (registered in MacAppFeatureList.hpp): whether a
// start is possible, the rights a start needs, bringing the target application to
// the front and waiting until it is, the start and the stop on the global pool,
// over the workspace service of the feature context. Every refusal becomes one
// notice. On the model's executor.

#include "QuandrelMacApp/Model/Features/MacAppFeatureContext.hpp"
#include "QuandrelMacApp/Model/SignaturePad/MacAppSignaturePadOperations.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quandrel {

class MacAppSignaturePadPort final : public MacAppSignaturePadOperations {
public:
    explicit MacAppSignaturePadPort(MacAppFeatureContext context);

    // An active workspace this computer hosts, a peer that can sign, the screen
    // stopped and no offer running.
    bool canStartSignaturePad() const override;
    void startSignaturePad(const platform::Rect& region, std::uint32_t displayID,
                           std::optional<std::int32_t> targetProcessIdentifier) override;
    void stopSignaturePad(const std::string& reason,
                          const std::optional<MacBackgroundExactOwner>& expectedOwner) override;

    std::shared_ptr<platform::SerialExecutor> executor() const override { return context_->executor; }
    // The notice of a start the service refused.
    static std::string rejectionText(const MacUnifiedSignaturePadTransition& transition);

private:
    // One check of the frontmost application during a start (`check` from 1); the
    // context is shared with the pauses between checks.
    static void checkTarget(const std::shared_ptr<const MacAppFeatureContext>& context,
                            std::int32_t processID, const platform::Rect& region, std::uint32_t displayID,
                            int check);
    void checkExecutor() const;

    std::shared_ptr<const MacAppFeatureContext> context_;
};

} // namespace quandrel
