#pragma once

// The home's file room: the file controls under the workspace (offer, progress,
// received files, one action row), the file task panels (send and receive), their
// texts, and what their buttons do. What a control captured when it was built (an
// offer, a file list) is what its press acts on. Presses go straight to the
// model's file port. Main queue only.

#include "QuandrelMacApp/Model/Files/MacAppFileOperations.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacHomeSheetValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Tasks/MacHomeTaskValues.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct MacFileReceivedBlock {
    std::string summary;
    std::vector<std::string> fileNames;
    std::string savedLocation;
    std::string revealTitle;
    std::string operationID;
    std::vector<MacUnifiedReceivedFile> files;

    bool operator==(const MacFileReceivedBlock&) const = default;
};

// The file operation's block: warning, title and detail, received files, progress
// and one action row; the offer and file list as they were when it was built.
struct MacFileControls {
    std::optional<std::string> selectionWarning;
    std::string warningTitle;
    std::string title;
    std::string detail;
    std::optional<MacFileReceivedBlock> received;
    std::optional<double> progress; // percent, 0 to 100
    std::vector<MacSheetButton> actions;
    std::optional<MacUnifiedFileOfferFrame> capturedOffer;

    bool operator==(const MacFileControls&) const = default;
};

struct MacFileResultLine {
    std::string title;
    std::string detail;
    bool problem = false;

    bool operator==(const MacFileResultLine&) const = default;
};

struct MacFilesReceivedForPanel {
    std::vector<MacUnifiedReceivedFile> files; // never empty
    std::string operationID;

    bool operator==(const MacFilesReceivedForPanel&) const = default;
};

// The send and receive panels. Received names and the folder are in display form.
struct MacFilePanels {
    std::string sendHeading;
    std::string sendDetail;
    std::string limitLine;
    std::optional<MacFileResultLine> result; // how this device's last send went
    std::optional<MacTaskPanelButton> choose; // none without the send capability
    std::string receiveHeading;
    std::string receiveFolder;
    std::string safety; // empty while a receive's problem is told in its place
    std::optional<MacFileResultLine> receiveResult; // how the last transfer to this device went
    std::optional<std::string> receivedSummary;
    std::optional<std::string> receivedNames; // joined with ", "
    MacTaskPanelButton receiveAction;         // reveal, or open the folder
    // Captured at build: what the reveal button passes.
    std::optional<MacFilesReceivedForPanel> received;

    bool operator==(const MacFilePanels&) const = default;
};

class MacHomeFilesRoom {
public:
    // The model's file port; none: the buttons do nothing.
    void setOperations(std::shared_ptr<MacAppFileOperations> operations) {
        operations_ = std::move(operations);
    }

    // Texts (+FileControls.cpp).
    static std::string fileTitle(const MacUnifiedFileMessageKind& kind);
    static std::string fileDetail(const MacUnifiedFileMessageKind& kind, const MacHomeSheetState& state);
    static std::int64_t fileSizeLimitMebibytes(const MacHomeSheetState& state);
    static std::string abbreviatingHome(const std::string& path, const std::string& home);

    // The controls under the workspace (+FileControls.cpp).
    static MacFileControls fileControls(const MacHomeSheetState& state);
    // A button of `built` pressed; `now` is the state at the press.
    void performControlAction(MacSheetAction action, const MacFileControls& built,
                              const MacHomeSheetState& now) const;

    // The task panels (+FilePanels.cpp).
    static bool filesShowPanels(const MacHomeTaskInputs& inputs);
    static std::optional<MacFileResultLine> filesResultLine(const MacHomeTaskInputs& inputs);
    static std::optional<MacFilesReceivedForPanel> filesReceivedForPanel(const MacHomeTaskInputs& inputs);
    static MacFilePanels filePanels(const MacHomeTaskInputs& inputs);
    // A file control of the panels as built; one they do not show does nothing.
    void performPanelAction(MacTaskPanelAction action, const MacFilePanels& built) const;

private:
    std::shared_ptr<MacAppFileOperations> operations_;
};

} // namespace quandrel
