#include "Workspace/Features/SignaturePadSnapshot.hpp"

#include <utility>

namespace quandrel {

namespace {

using Phase = SignaturePadPhase;
using Stage = WorkspaceSignatureJourneyStage;

struct PhaseRow {
    Phase phase;
    std::string_view word;
    Stage stage;
};

constexpr std::array<PhaseRow, 9> phaseRows = {{
    {Phase::unavailable, "unavailable", Stage::waitingForRegionSelection},
    {Phase::selectingRegion, "selecting_region", Stage::waitingForRegionSelection},
    {Phase::waitingClientConfirmation, "waiting_client_confirmation", Stage::waitingForMobileConfirmation},
    {Phase::ready, "ready", Stage::readyToSign},
    {Phase::signing, "signing", Stage::signing},
    {Phase::stopping, "stopping", Stage::stopping},
    {Phase::completed, "completed", Stage::completed},
    {Phase::cancelled, "cancelled", Stage::cancelled},
    {Phase::failed, "failed", Stage::failed},
}};

const PhaseRow& rowOf(Phase phase) {
    for (const auto& row : phaseRows) {
        if (row.phase == phase) {
            return row;
        }
    }
    return phaseRows.front(); // unreachable: every case has a row
}

} // namespace

std::string_view toString(SignaturePadPhase phase) {
    return rowOf(phase).word;
}

std::optional<SignaturePadPhase> parseSignaturePadPhase(std::string_view rawValue) {
    for (const auto& row : phaseRows) {
        if (row.word == rawValue) {
            return row.phase;
        }
    }
    return std::nullopt;
}

WorkspaceSignatureJourneyStage journeyStage(SignaturePadPhase phase) {
    return rowOf(phase).stage;
}

std::optional<std::string_view> rejectionMessage(SignaturePadRejectionKind kind) {
    namespace Texts = SignaturePadRejectionTexts;
    using Kind = SignaturePadRejectionKind;
    switch (kind) {
    case Kind::noSignaturePadClient:
        return Texts::noSignaturePadClient;
    case Kind::screenShareMustStopFirst:
        return Texts::screenShareMustStopFirst;
    case Kind::screenRecordingPermissionRequired:
        return Texts::screenRecordingPermissionRequired;
    case Kind::accessibilityPermissionRequired:
        return Texts::accessibilityPermissionRequired;
    case Kind::noLocalMediaRoute:
        return Texts::noLocalMediaRoute;
    case Kind::noForegroundTargetApp:
        return Texts::noForegroundTargetApp;
    case Kind::startFailed:
        return std::nullopt;
    case Kind::noActiveSignaturePad:
        return Texts::noActiveSignaturePad;
    case Kind::cleanupFailed:
        return Texts::cleanupFailed;
    }
    return std::nullopt;
}

} // namespace quandrel
