#pragma once

// How a request of this computer ended, in words: the status, title and next step
// that the outcome panel, the floating notice and the tray all show. A failure's
// reason, when known, gives it its own texts in place of the general failure.

#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <optional>
#include <string>

namespace quandrel {

struct RequestOutcomeText {
    std::string statusTitle;
    std::string title;
    std::string detail;

    bool operator==(const RequestOutcomeText&) const = default;
};

// None for the outcomes that need no words (none, cancelled, ended). `peerInSentence`
// names the computer asked, for the texts that say which one could not be reached.
std::optional<RequestOutcomeText>
requestOutcomeText(WorkspaceOutcome outcome, const std::optional<WorkspaceOutcomeReason>& reason,
                   const std::string& peerInSentence = {});

// How an established workspace that this side did not end reads: the other device
// ended it, its application quit, it closed the connection without an end, or (any
// other cause) the connection was lost. `peerInSentence` is the peer's name as
// drawn inside a sentence.
RequestOutcomeText workspaceEndText(WorkspaceOutcomeCause cause, const std::string& peerInSentence);

} // namespace quandrel
