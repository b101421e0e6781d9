#include "QuandrelMacApp/ViewModels/Home/Files/MacHomeFilesRoom.hpp"

#include "Platform/Text/ByteCountFormatter.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Presentation/Home/MacTaskPanelRules.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

namespace {

MacTaskPanelButton primaryButton(MacTaskPanelAction action, std::string title, std::string identifier) {
    return {action, std::move(title), "primary", std::move(identifier), true};
}

// What the home uses when sheets and panels speak of the file kinds.
MacHomeSheetState sheetStateFor(const MacHomeTaskInputs& inputs) {
    MacHomeSheetState state;
    state.featureSnapshot = inputs.featureSnapshot;
    state.hasWorkspaceService = inputs.hasWorkspaceService;
    state.maximumFileTransferBytes = inputs.maximumFileTransferBytes;
    state.homeDirectory = inputs.homeDirectory;
    return state;
}

// Whether the transfer the snapshot tells of came to this device: its line belongs
// to the receive panel, where the person looks for it.
bool receivedHere(const MacUnifiedFileSnapshot& files) {
    using Case = MacUnifiedFileMessageKind::Case;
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

bool MacHomeFilesRoom::filesShowPanels(const MacHomeTaskInputs& inputs) {
    return MacTaskPanelRules::filesShowPanels(inputs.fileSelectionWarning.has_value(),
                                              inputs.isPreparingFiles, inputs.featureSnapshot.files.phase);
}

std::optional<MacFileResultLine> MacHomeFilesRoom::filesResultLine(const MacHomeTaskInputs& inputs) {
    const MacUnifiedFileMessageKind& kind = inputs.featureSnapshot.files.kind;
    using Case = MacUnifiedFileMessageKind::Case;
    if (kind.kind == Case::receivedAndVerified || kind.kind == Case::idle) {
        return std::nullopt;
    }
    return MacFileResultLine{fileTitle(kind), fileDetail(kind, sheetStateFor(inputs)),
                             MacTaskPanelRules::fileResultIsProblem(kind)};
}

std::optional<MacFilesReceivedForPanel>
MacHomeFilesRoom::filesReceivedForPanel(const MacHomeTaskInputs& inputs) {
    const MacUnifiedFileSnapshot& files = inputs.featureSnapshot.files;
    if (files.phase != MacUnifiedFilePhase::completed ||
        files.kind.kind != MacUnifiedFileMessageKind::Case::receivedAndVerified || files.kind.files.empty() ||
        !files.operationID) {
        return std::nullopt;
    }
    return MacFilesReceivedForPanel{files.kind.files, *files.operationID};
}

MacFilePanels MacHomeFilesRoom::filePanels(const MacHomeTaskInputs& inputs) {
    MacFilePanels panels;
    panels.sendHeading = MacStrings::fileSendTitle();
    panels.sendDetail = MacStrings::filesIntentDetail();
    panels.limitLine = MacStrings::fileSelectionLimit(MacTaskPanelRules::filesPerTransfer,
                                                      fileSizeLimitMebibytes(sheetStateFor(inputs)));
    auto result = filesResultLine(inputs);
    const bool receiveLine = result && receivedHere(inputs.featureSnapshot.files);
    if (inputs.featureSnapshot.capabilities.canSendFiles) {
        panels.choose = primaryButton(MacTaskPanelAction::filesChoose, MacStrings::filesChoose(),
                                      "workspace.files.choose");
    }

    panels.receiveHeading = MacStrings::fileReceiveHeading();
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
        panels.safety = MacStrings::fileIncomingSafety();
    }
    panels.received = filesReceivedForPanel(inputs);
    if (panels.received) {
        std::int64_t total = 0;
        std::string names;
        for (const MacUnifiedReceivedFile& file : panels.received->files) {
            total += file.byteLength();
            if (!names.empty()) {
                names += ", ";
            }
            // The sender chose these names; they may hold overrides and line breaks.
            names += platform::displayText(file.url().filename().string());
        }
        panels.receivedSummary = MacStrings::fileReceivedSummary(
            static_cast<std::int64_t>(panels.received->files.size()), platform::formatFileByteCount(total));
        panels.receivedNames = std::move(names);
        panels.receiveAction = primaryButton(MacTaskPanelAction::filesReveal, MacStrings::fileShowInFinder(),
                                             "workspace.files.reveal");
    } else {
        panels.receiveAction = primaryButton(MacTaskPanelAction::filesOpenFolder,
                                             MacStrings::fileOpenFolder(), "workspace.files.open-folder");
    }
    return panels;
}

void MacHomeFilesRoom::performPanelAction(MacTaskPanelAction action, const MacFilePanels& built) const {
    if (!operations_) {
        return;
    }
    switch (action) {
    case MacTaskPanelAction::filesChoose:
        if (built.choose) {
            operations_->chooseAndSendFiles();
        }
        return;
    case MacTaskPanelAction::filesReveal:
        if (built.received) {
            operations_->revealReceivedFiles(built.received->operationID, built.received->files);
        }
        return;
    case MacTaskPanelAction::filesOpenFolder:
        if (!built.received) {
            (void)operations_->showFileReceiveFolder();
        }
        return;
    default:
        return;
    }
}

} // namespace quandrel
