#pragma once

// The signature journey panels as plain values: where the journey stands, its
// steps and the one action.

#include "Core/Protocol/WorkspaceEntryIntent.hpp"
#include "App/ViewModels/Home/Tasks/HomeTaskValues.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The signature journey panel's action area.
struct SignaturePadAction {
    // start: the region selector; stop and retryStop: end the session.
    enum class Kind { start, stop, retryStop };
    Kind kind = Kind::start;
    std::string title;
    std::string identifier;
    bool enabled = true;
    bool showsProgress = false; // the small spinner beside the button

    bool operator==(const SignaturePadAction&) const = default;
};
std::string_view toString(SignaturePadAction::Kind kind);
std::optional<SignaturePadAction::Kind> parseSignaturePadActionKind(std::string_view text);

struct SignaturePanels {
    WorkspaceSignatureJourneyStage stage = WorkspaceSignatureJourneyStage::waitingForRegionSelection;
    std::string beforeHeading;
    std::vector<TaskPanelRow> beforeRows; // never highlighted
    std::string howHeading;
    std::vector<TaskPanelRow> steps; // select, confirm, finish
    std::optional<std::string> detail;
    bool detailIsAttention = false; // the failed journey's colour
    SignaturePadAction action;

    bool operator==(const SignaturePanels&) const = default;
};

} // namespace quandrel
