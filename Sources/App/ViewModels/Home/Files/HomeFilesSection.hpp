#pragma once

// The home's file section: the file controls under the workspace (offer, progress,
// received files, one action row), the file task panels (send and receive), their
// texts, and what their buttons do. What a control captured when it was built (an
// offer, a file list) is what its press acts on. Presses go straight to the
// model's file port. Main queue only.

#include "App/Model/Files/AppFileOperations.hpp"
#include "App/ViewModels/Home/HomeSheetValues.hpp"
#include "App/ViewModels/Home/Tasks/HomeTaskValues.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct FileReceivedBlock {
    std::string summary;
    std::vector<std::string> fileNames;
    std::string savedLocation;
    std::string revealTitle;
    std::string operationID;
    std::vector<ReceivedFile> files;

    bool operator==(const FileReceivedBlock&) const = default;
};

// The file operation's block: warning, title and detail, received files, progress
// and one action row; the offer and file list as they were when it was built.
struct FileControls {
    std::optional<std::string> selectionWarning;
    std::string warningTitle;
    std::string title;
    std::string detail;
    std::optional<FileReceivedBlock> received;
    std::optional<double> progress; // percent, 0 to 100
    std::vector<SheetButton> actions;
    std::optional<FileOfferFrame> capturedOffer;

    bool operator==(const FileControls&) const = default;
};

struct FileResultLine {
    std::string title;
    std::string detail;
    bool problem = false;

    bool operator==(const FileResultLine&) const = default;
};

struct FilesReceivedForPanel {
    std::vector<ReceivedFile> files; // never empty
    std::string operationID;

    bool operator==(const FilesReceivedForPanel&) const = default;
};

// The send and receive panels. Received names and the folder are in display form.
struct FilePanels {
    std::string sendHeading;
    std::string sendDetail;
    std::string limitLine;
    std::optional<FileResultLine> result; // how this device's last send went
    std::optional<TaskPanelButton> choose; // none without the send capability
    std::string receiveHeading;
    std::string receiveFolder;
    std::string safety; // empty while a receive's problem is told in its place
    std::optional<FileResultLine> receiveResult; // how the last transfer to this device went
    std::optional<std::string> receivedSummary;
    std::optional<std::string> receivedNames; // joined with ", "
    TaskPanelButton receiveAction;         // reveal, or open the folder
    // Captured at build: what the reveal button passes.
    std::optional<FilesReceivedForPanel> received;

    bool operator==(const FilePanels&) const = default;
};

class HomeFilesSection {
public:
    // The model's file port; none: the buttons do nothing.
    void setOperations(std::shared_ptr<AppFileOperations> operations) {
        operations_ = std::move(operations);
    }

    // Texts (+FileControls.cpp).
    static std::string fileTitle(const FileMessageKind& kind);
    static std::string fileDetail(const FileMessageKind& kind, const HomeSheetState& state);
    static std::int64_t fileSizeLimitMebibytes(const HomeSheetState& state);
    static std::string abbreviatingHome(const std::string& path, const std::string& home);

    // The controls under the workspace (+FileControls.cpp).
    static FileControls fileControls(const HomeSheetState& state);
    // A button of `built` pressed; `now` is the state at the press.
    void performControlAction(SheetAction action, const FileControls& built,
                              const HomeSheetState& now) const;

    // The task panels (+FilePanels.cpp).
    static bool filesShowPanels(const HomeTaskInputs& inputs);
    static std::optional<FileResultLine> filesResultLine(const HomeTaskInputs& inputs);
    static std::optional<FilesReceivedForPanel> filesReceivedForPanel(const HomeTaskInputs& inputs);
    static FilePanels filePanels(const HomeTaskInputs& inputs);
    // A file control of the panels as built; one they do not show does nothing.
    void performPanelAction(TaskPanelAction action, const FilePanels& built) const;

private:
    std::shared_ptr<AppFileOperations> operations_;
};

} // namespace quandrel
