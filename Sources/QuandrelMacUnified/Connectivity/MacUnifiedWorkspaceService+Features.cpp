// The feature operations of the workspace, on the service. So far they hold
// only their throttles, the text clipboard offers and the file operations.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

void MacUnifiedWorkspaceService::stopFeatureOperations(bool reset, bool) {
    {
        std::lock_guard guard(lock_);
        lastCursorDiagnosticAt_.reset();
        lastControlLatencyDiagnosticAt_.reset();
        clipboardOffers_.clear();
        outgoingFile_.reset();
        incomingFile_.reset();
        analyticsFileSendEvidence_.reset();
    }
    if (reset) {
        featureCoordinator_->reset();
    }
}

} // namespace quandrel
