#pragma once

// The signature journey panels as plain values: where the journey stands, its
// steps and the one action.

#include "QuandrelApple/Protocol/WorkspaceEntryIntent.hpp"
#include "QuandrelMacApp/ViewModels/Home/Tasks/MacHomeTaskValues.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The signature journey panel's action area.
struct MacSignaturePadAction {
    // start: the region selector; stop and retryStop: end the session.
    enum class Kind { start, stop, retryStop };
    Kind kind = Kind::start;
    std::string title;
    std::string identifier;
    bool enabled = true;
    bool showsProgress = false; // the small spinner beside the button

    bool operator==(const MacSignaturePadAction&) const = default;
};
std::string_view toString(MacSignaturePadAction::Kind kind);
std::optional<MacSignaturePadAction::Kind> parseMacSignaturePadActionKind(std::string_view text);

struct MacSignaturePanels {
    WorkspaceSignatureJourneyStage stage = WorkspaceSignatureJourneyStage::waitingForRegionSelection;
    std::string beforeHeading;
    std::vector<MacTaskPanelRow> beforeRows; // never highlighted
    std::string howHeading;
    std::vector<MacTaskPanelRow> steps; // select, confirm, finish
    std::optional<std::string> detail;
    bool detailIsAttention = false; // the failed journey's colour
    MacSignaturePadAction action;

    bool operator==(const MacSignaturePanels&) const = default;
};

} // namespace quandrel
