#include "QuandrelMacApp/ViewModels/Home/Files/MacHomeFilesRoom.hpp"

#include "Platform/Text/ByteCountFormatter.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"

namespace quandrel {

namespace {

using Case = MacUnifiedFileMessageKind::Case;

constexpr std::int64_t fileCountLimit = 16;
constexpr std::int64_t limitWithoutService = 256;

std::string placeOfUse(const MacSupportTextRow& row) {
    return MacStrings::text(row);
}

MacSheetButton fileButton(MacSheetAction action, std::string title, MacSheetButtonStyle style,
                          std::string identifier) {
    return {action, std::move(title), style, std::move(identifier), MacSheetShortcut::none};
}

struct EndTexts {
    const std::string& title;
    const std::string& detail;
};

using Text = const std::string& (*)();
// A cause's words on the ends that name it: none as the kind means every kind. The
// first row that fits is taken; an end whose cause no row names keeps the general words.
struct CauseRow {
    std::optional<Case> kind;
    std::string_view reason;
    Text title;
    Text detail;
};
namespace Reason = MacUnifiedFileEndReason;
const CauseRow causeRows[] = {
    {std::nullopt, Reason::connectionLost, MacStrings::fileInterruptedTitle,
     MacStrings::fileConnectionLostDetail},
    {Case::declinedByPeer, Reason::busy, MacStrings::filePeerBusyTitle, MacStrings::filePeerBusyDetail},
    {Case::declinedByPeer, Reason::insufficientSpace, MacStrings::filePeerNoSpaceTitle,
     MacStrings::filePeerNoSpaceDetail},
    {Case::declinedByPeer, Reason::invalidOffer, MacStrings::filePeerRefusedTitle,
     MacStrings::filePeerRefusedNameDetail},
    {Case::declinedByPeer, Reason::receiveFolderUnavailable, MacStrings::filePeerRefusedTitle,
     MacStrings::filePeerFolderDetail},
    {Case::verificationFailed, Reason::insufficientSpace, MacStrings::filePeerNoSpaceTitle,
     MacStrings::filePeerNoSpaceDetail},
    {Case::verificationFailed, Reason::writeFailed, MacStrings::filePeerSaveFailedTitle,
     MacStrings::filePeerSaveFailedDetail},
    {Case::declinedLocally, Reason::insufficientSpace, MacStrings::fileNoSpaceTitle,
     MacStrings::fileNoSpaceDetail},
    {Case::declinedLocally, Reason::receiveFolderUnavailable, MacStrings::fileReceiveFailedTitle,
     MacStrings::fileFolderUnavailableDetail},
    {Case::declinedLocally, Reason::writeFailed, MacStrings::fileReceiveFailedTitle,
     MacStrings::fileSaveFailedDetail},
    {Case::receiveFailed, Reason::insufficientSpace, MacStrings::fileNoSpaceTitle,
     MacStrings::fileNoSpaceDetail},
    {Case::receiveFailed, Reason::receiveFolderUnavailable, MacStrings::fileReceiveFailedTitle,
     MacStrings::fileFolderUnavailableDetail},
    {Case::receiveFailed, Reason::writeFailed, MacStrings::fileReceiveFailedTitle,
     MacStrings::fileSaveFailedDetail},
    {Case::sendFailed, Reason::sourceChanged, MacStrings::fileSendFailedTitle,
     MacStrings::fileSourceChangedDetail},
    {Case::sendFailed, Reason::sourceUnreadable, MacStrings::fileSendFailedTitle,
     MacStrings::fileSourceUnreadableDetail},
    {Case::sendFailed, Reason::offerExpired, MacStrings::fileNoAnswerTitle, MacStrings::fileNoAnswerDetail},
    {Case::cancelledByPeer, Reason::sendFailed, MacStrings::fileInterruptedTitle,
     MacStrings::filePeerSendFailedDetail},
    {Case::cancelledByPeer, Reason::sourceChanged, MacStrings::fileInterruptedTitle,
     MacStrings::filePeerSourceChangedDetail},
    {Case::cancelledByPeer, Reason::sourceUnreadable, MacStrings::fileInterruptedTitle,
     MacStrings::filePeerSourceUnreadableDetail},
    {Case::cancelledByPeer, Reason::offerExpired, MacStrings::filePeerWithdrewTitle,
     MacStrings::filePeerWithdrewDetail},
};

// A transfer's end that names its cause: the cause's words rather than the general ones.
std::optional<EndTexts> causeTexts(const MacUnifiedFileMessageKind& kind) {
    if (kind.reason.empty()) {
        return std::nullopt;
    }
    for (const auto& row : causeRows) {
        if ((!row.kind || *row.kind == kind.kind) && row.reason == kind.reason) {
            return EndTexts{row.title(), row.detail()};
        }
    }
    return std::nullopt;
}

} // namespace

std::int64_t MacHomeFilesRoom::fileSizeLimitMebibytes(const MacHomeSheetState& state) {
    if (!state.hasWorkspaceService) {
        return limitWithoutService;
    }
    return state.maximumFileTransferBytes / 1'048'576;
}

std::string MacHomeFilesRoom::fileTitle(const MacUnifiedFileMessageKind& kind) {
    if (const auto cause = causeTexts(kind)) {
        return cause->title;
    }
    switch (kind.kind) {
    case Case::waitingReceive:
        return MacStrings::fileWaitingReceiveTitle(kind.count);
    case Case::receivePrompt:
        return MacStrings::fileReceivePromptTitle(kind.count);
    case Case::sending:
        return MacStrings::fileSendingTitle();
    case Case::receiving:
        return MacStrings::fileReceivingTitle();
    case Case::receivedAndVerified:
        return MacStrings::fileReceivedTitle();
    case Case::idle:
        return MacStrings::fileSendTitle();
    case Case::preparingToReceive:
        return MacStrings::filePreparingToReceiveTitle();
    case Case::declinedLocally:
        return MacStrings::fileDeclinedLocallyTitle();
    case Case::cancelledLocally:
    case Case::cancelledByPeer:
        return MacStrings::fileCancelledTitle();
    case Case::verified:
        return MacStrings::fileVerifiedTitle();
    case Case::verificationFailed:
        return MacStrings::fileVerificationFailedTitle();
    case Case::transferComplete:
        return MacStrings::fileTransferCompleteTitle();
    case Case::declinedByPeer:
        return MacStrings::fileDeclinedByPeerTitle();
    case Case::acceptedByPeer:
        return MacStrings::fileAcceptedByPeerTitle();
    case Case::receiveFailed:
        return MacStrings::fileReceiveFailedTitle();
    case Case::sendFailed:
        return placeOfUse(homePlaceOfUseText::fileWarningTitle);
    }
    return {};
}

std::string MacHomeFilesRoom::fileDetail(const MacUnifiedFileMessageKind& kind,
                                         const MacHomeSheetState& state) {
    if (const auto cause = causeTexts(kind)) {
        return cause->detail;
    }
    switch (kind.kind) {
    case Case::waitingReceive:
    case Case::receivePrompt:
        // The offer's summary names the peer's files: display form, otherwise unchanged.
        return platform::displayText(kind.summary);
    case Case::sending:
        return MacStrings::fileSentDetail(kind.byteText);
    case Case::receiving:
        return MacStrings::fileReceivedDetail(kind.byteText);
    case Case::receivedAndVerified:
        return MacStrings::fileReceivedAndVerifiedDetail();
    case Case::idle:
        return MacStrings::fileSelectionLimit(fileCountLimit, fileSizeLimitMebibytes(state));
    case Case::preparingToReceive:
        return MacStrings::filePreparingToReceiveDetail();
    case Case::declinedLocally:
    case Case::declinedByPeer:
        return MacStrings::fileNoFilesWrittenDetail();
    case Case::cancelledLocally:
        return MacStrings::fileCancelledLocallyDetail();
    case Case::verified:
        return MacStrings::fileVerifiedDetail();
    case Case::verificationFailed:
        return MacStrings::fileVerificationFailedDetail();
    case Case::transferComplete:
        return MacStrings::fileTransferCompleteDetail();
    case Case::cancelledByPeer:
        return MacStrings::fileCancelledByPeerDetail();
    case Case::acceptedByPeer:
        return MacStrings::fileAcceptedByPeerDetail();
    case Case::receiveFailed:
        return MacStrings::fileReceiveFailedDetail();
    case Case::sendFailed:
        return placeOfUse(homePlaceOfUseText::fileRequestFailed);
    }
    return {};
}

std::string MacHomeFilesRoom::abbreviatingHome(const std::string& path, const std::string& home) {
    std::string root = home;
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    if (root.empty() || root == "/" || path.compare(0, root.size(), root) != 0) {
        return path;
    }
    // Only at a component boundary: "/home/ann" does not abbreviate "/home/anna".
    if (path.size() == root.size()) {
        return "~";
    }
    if (path[root.size()] != '/') {
        return path;
    }
    std::string abbreviated = "~";
    abbreviated.append(path, root.size());
    return abbreviated;
}

MacFileControls MacHomeFilesRoom::fileControls(const MacHomeSheetState& state) {
    const MacUnifiedFileSnapshot& files = state.featureSnapshot.files;
    MacFileControls controls;
    controls.warningTitle = placeOfUse(homePlaceOfUseText::fileWarningTitle);
    controls.selectionWarning = state.fileSelectionWarning;
    controls.title = state.isPreparingFiles ? MacStrings::noticeFilesPreparing() : fileTitle(files.kind);
    controls.detail = fileDetail(files.kind, state);

    if (files.phase == MacUnifiedFilePhase::completed && files.kind.kind == Case::receivedAndVerified &&
        !files.kind.files.empty() && files.operationID) {
        MacFileReceivedBlock block;
        std::int64_t total = 0;
        for (const MacUnifiedReceivedFile& file : files.kind.files) {
            total += file.byteLength();
            block.fileNames.push_back(platform::displayText(file.url().filename().string()));
        }
        block.summary = MacStrings::fileReceivedSummary(static_cast<std::int64_t>(files.kind.files.size()),
                                                        platform::formatFileByteCount(total));
        block.savedLocation = MacStrings::fileSavedLocation(platform::displayText(
            abbreviatingHome(files.kind.files.front().url().parent_path().string(), state.homeDirectory)));
        block.revealTitle = MacStrings::fileShowInFinder();
        block.operationID = *files.operationID;
        block.files = files.kind.files;
        controls.received = std::move(block);
    }

    const bool moving = files.phase == MacUnifiedFilePhase::accepted ||
                        files.phase == MacUnifiedFilePhase::progress ||
                        files.phase == MacUnifiedFilePhase::checksum;
    if (moving) {
        controls.progress = files.percent;
    }

    if (files.phase == MacUnifiedFilePhase::offered && files.receivedOffer) {
        controls.capturedOffer = files.receivedOffer;
        controls.actions = {fileButton(MacSheetAction::filesAccept, MacStrings::filesAccept(),
                                       MacSheetButtonStyle::filePrimary, "workspace.files.accept"),
                            fileButton(MacSheetAction::filesDecline, MacStrings::filesDecline(),
                                       MacSheetButtonStyle::fileSecondary, "workspace.files.decline")};
    } else if (state.isPreparingFiles || files.phase == MacUnifiedFilePhase::sent || moving) {
        controls.actions = {fileButton(MacSheetAction::filesCancel, MacStrings::filesCancel(),
                                       MacSheetButtonStyle::bordered, {})};
    } else if (state.featureSnapshot.capabilities.canSendFiles) {
        controls.actions = {fileButton(MacSheetAction::filesChoose,
                                       state.fileSelectionWarning
                                           ? placeOfUse(homePlaceOfUseText::fileChooseAgain)
                                           : MacStrings::filesChoose(),
                                       MacSheetButtonStyle::bordered, "workspace.files.choose")};
    }
    return controls;
}

void MacHomeFilesRoom::performControlAction(MacSheetAction action, const MacFileControls& built,
                                            const MacHomeSheetState& now) const {
    if (!operations_) {
        return;
    }
    MacAppFileOperations& files = *operations_;
    switch (action) {
    case MacSheetAction::filesAccept:
        if (!files.decideFileOffer(true, built.capturedOffer)) {
            files.setNotice(MacStrings::noticeFilesRequestExpired());
        }
        return;
    case MacSheetAction::filesDecline:
        // Nothing is written on a decline, so any folder serves as the receive root.
        if (now.hasWorkspaceService) {
            files.declineFileOffer(std::filesystem::temp_directory_path(), built.capturedOffer);
        }
        return;
    case MacSheetAction::filesCancel:
        files.cancelFilePreparation();
        if (now.hasWorkspaceService) {
            files.cancelFileTransfer("user_cancelled");
        }
        return;
    case MacSheetAction::filesChoose:
        files.chooseAndSendFiles();
        return;
    case MacSheetAction::filesReveal:
        if (built.received) {
            files.revealReceivedFiles(built.received->operationID, built.received->files);
        }
        return;
    default:
        return;
    }
}

} // namespace quandrel
