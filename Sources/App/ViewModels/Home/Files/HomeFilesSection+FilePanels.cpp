#include "App/ViewModels/Home/Files/HomeFilesSection.hpp"

#include "Platform/Text/ByteCountFormatter.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "App/Presentation/Home/TaskPanelRules.hpp"
#include "App/Text/Strings.hpp"

namespace quandrel {

namespace {

TaskPanelButton primaryButton(TaskPanelAction action, std::string title, std::string identifier) {
    return {action, std::move(title), "primary", std::move(identifier), true};
}

// What the home uses when sheets and panels speak of the file kinds.
HomeSheetState sheetStateFor(const HomeTaskInputs& inputs) {
    HomeSheetState state;
    state.featureSnapshot = inputs.featureSnapshot;
    state.hasWorkspaceService = inputs.hasWorkspaceService;
    state.maximumFileTransferBytes = inputs.maximumFileTransferBytes;
    state.homeDirectory = inputs.homeDirectory;
    return state;
}

// Whether the transfer the snapshot tells of came to this device: its line belongs
// to the receive panel, where the person looks for it.
bool receivedHere(const FileSnapshot& files) {
    using Case = FileMessageKind::Case;
    switch (files.kind.kind) {
    case Case::receivePrompt:
    case Case::receiving:
    case Case::receivedAndVerified:
    case Case::preparingToReceive:
    case Case::declinedLocally:
    case Case::receiveFailed:
        return true;
    default:
        return files.receivedOffer.has_value();
    }
}

} // namespace

bool HomeFilesSection::filesShowPanels(const HomeTaskInputs& inputs) {
    return TaskPanelRules::filesShowPanels(inputs.fileSelectionWarning.has_value(),
                                              inputs.isPreparingFiles, inputs.featureSnapshot.files.phase);
}

std::optional<FileResultLine> HomeFilesSection::filesResultLine(const HomeTaskInputs& inputs) {
    const FileMessageKind& kind = inputs.featureSnapshot.files.kind;
    using Case = FileMessageKind::Case;
    if (kind.kind == Case::receivedAndVerified || kind.kind == Case::idle) {
        return std::nullopt;
    }
    return FileResultLine{fileTitle(kind), fileDetail(kind, sheetStateFor(inputs)),
                             TaskPanelRules::fileResultIsProblem(kind)};
}

std::optional<FilesReceivedForPanel>
HomeFilesSection::filesReceivedForPanel(const HomeTaskInputs& inputs) {
    const FileSnapshot& files = inputs.featureSnapshot.files;
    if (files.phase != FilePhase::completed ||
        files.kind.kind != FileMessageKind::Case::receivedAndVerified || files.kind.files.empty() ||
        !files.operationID) {
        return std::nullopt;
    }
    return FilesReceivedForPanel{files.kind.files, *files.operationID};
}

FilePanels HomeFilesSection::filePanels(const HomeTaskInputs& inputs) {
    FilePanels panels;
    panels.sendHeading = Strings::fileSendTitle();
    panels.sendDetail = Strings::filesIntentDetail();
    panels.limitLine = Strings::fileSelectionLimit(TaskPanelRules::filesPerTransfer,
                                                      fileSizeLimitMebibytes(sheetStateFor(inputs)));
    auto result = filesResultLine(inputs);
    const bool receiveLine = result && receivedHere(inputs.featureSnapshot.files);
    if (inputs.featureSnapshot.capabilities.canSendFiles) {
        panels.choose = primaryButton(TaskPanelAction::filesChoose, Strings::filesChoose(),
                                      "workspace.files.choose");
    }

    panels.receiveHeading = Strings::fileReceiveHeading();
    panels.receiveFolder =
        platform::displayText(abbreviatingHome(inputs.fileReceiveRoot.string(), inputs.homeDirectory));
    if (receiveLine) {
        panels.receiveResult = std::move(result);
    } else {
        panels.result = std::move(result);
    }
    // A receive that failed says what became of it; the promise of what happens
    // before anything is kept would read as if it were still to come.
    if (!panels.receiveResult || !panels.receiveResult->problem) {
        panels.safety = Strings::fileIncomingSafety();
    }
    panels.received = filesReceivedForPanel(inputs);
    if (panels.received) {
        std::int64_t total = 0;
        std::string names;
        for (const ReceivedFile& file : panels.received->files) {
            total += file.byteLength();
            if (!names.empty()) {
                names += ", ";
            }
            // The sender chose these names; they may hold overrides and line breaks.
            names += platform::displayText(file.url().filename().string());
        }
        panels.receivedSummary = Strings::fileReceivedSummary(
            static_cast<std::int64_t>(panels.received->files.size()), platform::formatFileByteCount(total));
        panels.receivedNames = std::move(names);
        panels.receiveAction = primaryButton(TaskPanelAction::filesReveal, Strings::fileShowInFileManager(),
                                             "workspace.files.reveal");
    } else {
        panels.receiveAction = primaryButton(TaskPanelAction::filesOpenFolder,
                                             Strings::fileOpenFolder(), "workspace.files.open-folder");
    }
    return panels;
}

void HomeFilesSection::performPanelAction(TaskPanelAction action, const FilePanels& built) const {
    if (!operations_) {
        return;
    }
    switch (action) {
    case TaskPanelAction::filesChoose:
        if (built.choose) {
            operations_->chooseAndSendFiles();
        }
        return;
    case TaskPanelAction::filesReveal:
        if (built.received) {
            operations_->revealReceivedFiles(built.received->operationID, built.received->files);
        }
        return;
    case TaskPanelAction::filesOpenFolder:
        if (!built.received) {
            (void)operations_->showFileReceiveFolder();
        }
        return;
    default:
        return;
    }
}

} // namespace quandrel
