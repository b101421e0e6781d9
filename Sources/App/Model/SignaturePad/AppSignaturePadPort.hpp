#pragma once

// The signature pad's model port (registered in AppFeatureList.hpp): whether a
// start is possible, the rights a start needs, bringing the target application to
// the front and waiting until it is, the start and the stop on the global pool,
// over the workspace service of the feature context. Every refusal becomes one
// notice. On the model's executor; the pauses and the pool's answers come back only
// while the port lives, so they never hold the service past the model.

#include "App/Model/Features/AppFeatureContext.hpp"
#include "App/Model/SignaturePad/AppSignaturePadOperations.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quandrel {

class AppSignaturePadPort final : public AppSignaturePadOperations,
                                     public std::enable_shared_from_this<AppSignaturePadPort> {
public:
    explicit AppSignaturePadPort(AppFeatureContext context);

    // An active workspace this computer hosts, a peer that can sign, the screen
    // stopped and no offer running.
    bool canStartSignaturePad() const override;
    void startSignaturePad(const platform::Rect& region, std::uint32_t displayID,
                           std::optional<std::int32_t> targetProcessIdentifier) override;
    void stopSignaturePad(const std::string& reason,
                          const std::optional<BackgroundExactOwner>& expectedOwner) override;

    std::shared_ptr<platform::SerialExecutor> executor() const override { return context_.executor; }
    // The notice of a start the service refused.
    static std::string rejectionText(const SignaturePadTransition& transition);

private:
    // One check of the frontmost application during a start (`check` from 1).
    void checkTarget(std::int32_t processID, const platform::Rect& region, std::uint32_t displayID,
                     int check);
    // The service's feature snapshot published again after a start or a stop.
    void republish() const;
    void checkExecutor() const;

    AppFeatureContext context_;
};

} // namespace quandrel
