#include "App/ViewModels/Home/Files/HomeFilesSection.hpp"

#include "Platform/Text/ByteCountFormatter.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"

namespace quandrel {

namespace {

using Case = FileMessageKind::Case;

constexpr std::int64_t fileCountLimit = 16;
constexpr std::int64_t limitWithoutService = 256;

std::string placeOfUse(const SupportTextRow& row) {
    return Strings::text(row);
}

SheetButton fileButton(SheetAction action, std::string title, SheetButtonStyle style,
                          std::string identifier) {
    return {action, std::move(title), style, std::move(identifier), SheetShortcut::none};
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
namespace Reason = FileEndReason;
const CauseRow causeRows[] = {
    {std::nullopt, Reason::connectionLost, Strings::fileInterruptedTitle,
     Strings::fileConnectionLostDetail},
    {Case::declinedByPeer, Reason::busy, Strings::filePeerBusyTitle, Strings::filePeerBusyDetail},
    {Case::declinedByPeer, Reason::insufficientSpace, Strings::filePeerNoSpaceTitle,
     Strings::filePeerNoSpaceDetail},
    {Case::declinedByPeer, Reason::invalidOffer, Strings::filePeerRefusedTitle,
     Strings::filePeerRefusedNameDetail},
    {Case::declinedByPeer, Reason::receiveFolderUnavailable, Strings::filePeerRefusedTitle,
     Strings::filePeerFolderDetail},
    {Case::verificationFailed, Reason::insufficientSpace, Strings::filePeerNoSpaceTitle,
     Strings::filePeerNoSpaceDetail},
    {Case::verificationFailed, Reason::writeFailed, Strings::filePeerSaveFailedTitle,
     Strings::filePeerSaveFailedDetail},
    {Case::declinedLocally, Reason::insufficientSpace, Strings::fileNoSpaceTitle,
     Strings::fileNoSpaceDetail},
    {Case::declinedLocally, Reason::receiveFolderUnavailable, Strings::fileReceiveFailedTitle,
     Strings::fileFolderUnavailableDetail},
    {Case::declinedLocally, Reason::writeFailed, Strings::fileReceiveFailedTitle,
     Strings::fileSaveFailedDetail},
    {Case::receiveFailed, Reason::insufficientSpace, Strings::fileNoSpaceTitle,
     Strings::fileNoSpaceDetail},
    {Case::receiveFailed, Reason::receiveFolderUnavailable, Strings::fileReceiveFailedTitle,
     Strings::fileFolderUnavailableDetail},
    {Case::receiveFailed, Reason::writeFailed, Strings::fileReceiveFailedTitle,
     Strings::fileSaveFailedDetail},
    {Case::sendFailed, Reason::sourceChanged, Strings::fileSendFailedTitle,
     Strings::fileSourceChangedDetail},
    {Case::sendFailed, Reason::sourceUnreadable, Strings::fileSendFailedTitle,
     Strings::fileSourceUnreadableDetail},
    {Case::sendFailed, Reason::offerExpired, Strings::fileNoAnswerTitle, Strings::fileNoAnswerDetail},
    {Case::cancelledByPeer, Reason::sendFailed, Strings::fileInterruptedTitle,
     Strings::filePeerSendFailedDetail},
    {Case::cancelledByPeer, Reason::sourceChanged, Strings::fileInterruptedTitle,
     Strings::filePeerSourceChangedDetail},
    {Case::cancelledByPeer, Reason::sourceUnreadable, Strings::fileInterruptedTitle,
     Strings::filePeerSourceUnreadableDetail},
    {Case::cancelledByPeer, Reason::offerExpired, Strings::filePeerWithdrewTitle,
     Strings::filePeerWithdrewDetail},
};

// A transfer's end that names its cause: the cause's words rather than the general ones.
std::optional<EndTexts> causeTexts(const FileMessageKind& kind) {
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

std::int64_t HomeFilesSection::fileSizeLimitMebibytes(const HomeSheetState& state) {
    if (!state.hasWorkspaceService) {
        return limitWithoutService;
    }
    return state.maximumFileTransferBytes / 1'048'576;
}

std::string HomeFilesSection::fileTitle(const FileMessageKind& kind) {
    if (const auto cause = causeTexts(kind)) {
        return cause->title;
    }
    switch (kind.kind) {
    case Case::waitingReceive:
        return Strings::fileWaitingReceiveTitle(kind.count);
    case Case::receivePrompt:
        return Strings::fileReceivePromptTitle(kind.count);
    case Case::sending:
        return Strings::fileSendingTitle();
    case Case::receiving:
        return Strings::fileReceivingTitle();
    case Case::receivedAndVerified:
        return Strings::fileReceivedTitle();
    case Case::idle:
        return Strings::fileSendTitle();
    case Case::preparingToReceive:
        return Strings::filePreparingToReceiveTitle();
    case Case::declinedLocally:
        return Strings::fileDeclinedLocallyTitle();
    case Case::cancelledLocally:
    case Case::cancelledByPeer:
        return Strings::fileCancelledTitle();
    case Case::verified:
        return Strings::fileVerifiedTitle();
    case Case::verificationFailed:
        return Strings::fileVerificationFailedTitle();
    case Case::transferComplete:
        return Strings::fileTransferCompleteTitle();
    case Case::declinedByPeer:
        return Strings::fileDeclinedByPeerTitle();
    case Case::acceptedByPeer:
        return Strings::fileAcceptedByPeerTitle();
    case Case::receiveFailed:
        return Strings::fileReceiveFailedTitle();
    case Case::sendFailed:
        return placeOfUse(homePlaceOfUseText::fileWarningTitle);
    }
    return {};
}

std::string HomeFilesSection::fileDetail(const FileMessageKind& kind,
                                         const HomeSheetState& state) {
    if (const auto cause = causeTexts(kind)) {
        return cause->detail;
    }
    switch (kind.kind) {
    case Case::waitingReceive:
    case Case::receivePrompt:
        // The offer's summary names the peer's files: display form, otherwise unchanged.
        return platform::displayText(kind.summary);
    case Case::sending:
        return Strings::fileSentDetail(kind.byteText);
    case Case::receiving:
        return Strings::fileReceivedDetail(kind.byteText);
    case Case::receivedAndVerified:
        return Strings::fileReceivedAndVerifiedDetail();
    case Case::idle:
        return Strings::fileSelectionLimit(fileCountLimit, fileSizeLimitMebibytes(state));
    case Case::preparingToReceive:
        return Strings::filePreparingToReceiveDetail();
    case Case::declinedLocally:
    case Case::declinedByPeer:
        return Strings::fileNoFilesWrittenDetail();
    case Case::cancelledLocally:
        return Strings::fileCancelledLocallyDetail();
    case Case::verified:
        return Strings::fileVerifiedDetail();
    case Case::verificationFailed:
        return Strings::fileVerificationFailedDetail();
    case Case::transferComplete:
        return Strings::fileTransferCompleteDetail();
    case Case::cancelledByPeer:
        return Strings::fileCancelledByPeerDetail();
    case Case::acceptedByPeer:
        return Strings::fileAcceptedByPeerDetail();
    case Case::receiveFailed:
        return Strings::fileReceiveFailedDetail();
    case Case::sendFailed:
        return placeOfUse(homePlaceOfUseText::fileRequestFailed);
    }
    return {};
}

std::string HomeFilesSection::abbreviatingHome(const std::string& path, const std::string& home) {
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

FileControls HomeFilesSection::fileControls(const HomeSheetState& state) {
    const FileSnapshot& files = state.featureSnapshot.files;
    FileControls controls;
    controls.warningTitle = placeOfUse(homePlaceOfUseText::fileWarningTitle);
    controls.selectionWarning = state.fileSelectionWarning;
    controls.title = state.isPreparingFiles ? Strings::noticeFilesPreparing() : fileTitle(files.kind);
    controls.detail = fileDetail(files.kind, state);

    if (files.phase == FilePhase::completed && files.kind.kind == Case::receivedAndVerified &&
        !files.kind.files.empty() && files.operationID) {
        FileReceivedBlock block;
        std::int64_t total = 0;
        for (const ReceivedFile& file : files.kind.files) {
            total += file.byteLength();
            block.fileNames.push_back(platform::displayText(file.url().filename().string()));
        }
        block.summary = Strings::fileReceivedSummary(static_cast<std::int64_t>(files.kind.files.size()),
                                                        platform::formatFileByteCount(total));
        block.savedLocation = Strings::fileSavedLocation(platform::displayText(
            abbreviatingHome(files.kind.files.front().url().parent_path().string(), state.homeDirectory)));
        block.revealTitle = Strings::fileShowInFileManager();
        block.operationID = *files.operationID;
        block.files = files.kind.files;
        controls.received = std::move(block);
    }

    const bool moving = files.phase == FilePhase::accepted ||
                        files.phase == FilePhase::progress ||
                        files.phase == FilePhase::checksum;
    if (moving) {
        controls.progress = files.percent;
    }

    if (files.phase == FilePhase::offered && files.receivedOffer) {
        controls.capturedOffer = files.receivedOffer;
        controls.actions = {fileButton(SheetAction::filesAccept, Strings::filesAccept(),
                                       SheetButtonStyle::filePrimary, "workspace.files.accept"),
                            fileButton(SheetAction::filesDecline, Strings::filesDecline(),
                                       SheetButtonStyle::fileSecondary, "workspace.files.decline")};
    } else if (state.isPreparingFiles || files.phase == FilePhase::sent || moving) {
        controls.actions = {fileButton(SheetAction::filesCancel, Strings::filesCancel(),
                                       SheetButtonStyle::bordered, {})};
    } else if (state.featureSnapshot.capabilities.canSendFiles) {
        controls.actions = {fileButton(SheetAction::filesChoose,
                                       state.fileSelectionWarning
                                           ? placeOfUse(homePlaceOfUseText::fileChooseAgain)
                                           : Strings::filesChoose(),
                                       SheetButtonStyle::bordered, "workspace.files.choose")};
    }
    return controls;
}

void HomeFilesSection::performControlAction(SheetAction action, const FileControls& built,
                                            const HomeSheetState& now) const {
    if (!operations_) {
        return;
    }
    AppFileOperations& files = *operations_;
    switch (action) {
    case SheetAction::filesAccept:
        if (!files.decideFileOffer(true, built.capturedOffer)) {
            files.setNotice(Strings::noticeFilesRequestExpired());
        }
        return;
    case SheetAction::filesDecline:
        // Nothing is written on a decline, so any folder serves as the receive root.
        if (now.hasWorkspaceService) {
            files.declineFileOffer(std::filesystem::temp_directory_path(), built.capturedOffer);
        }
        return;
    case SheetAction::filesCancel:
        files.cancelFilePreparation();
        if (now.hasWorkspaceService) {
            files.cancelFileTransfer("user_cancelled");
        }
        return;
    case SheetAction::filesChoose:
        files.chooseAndSendFiles();
        return;
    case SheetAction::filesReveal:
        if (built.received) {
            files.revealReceivedFiles(built.received->operationID, built.received->files);
        }
        return;
    default:
        return;
    }
}

} // namespace quandrel
