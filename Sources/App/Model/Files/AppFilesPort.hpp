#pragma once

// The files' model port (registered in AppFeatureList.hpp): choosing files and
// sending them as one offer, cancelling a preparation or a transfer, answering an
// offer, showing received files and the receive folder, over the workspace service
// of the feature context. The preparation itself, the receive folder and the
// decision stay the model's (the context's `files`). On the model's executor; the
// chooser's and the pool's answers come back only while the port lives.

#include "App/Model/Features/AppFeatureContext.hpp"
#include "App/Model/Files/AppFileOperations.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class AppFilesPort final : public AppFileOperations,
                              public std::enable_shared_from_this<AppFilesPort> {
public:
    explicit AppFilesPort(AppFeatureContext context);

    void chooseAndSendFiles() override;
    bool decideFileOffer(bool accepted,
                         const std::optional<FileOfferFrame>& expectedOffer) override;
    void declineFileOffer(const std::filesystem::path& receiveRoot,
                          const std::optional<FileOfferFrame>& expectedOffer) override;
    void cancelFilePreparation() override;
    void cancelFileTransfer(std::string_view reason) override;
    void revealReceivedFiles(const std::string& expectedOperationID,
                             const std::vector<ReceivedFile>& expectedFiles) override;
    bool showFileReceiveFolder() override;
    // A notice to show; none changes nothing.
    void setNotice(std::optional<std::string> notice) override;

    // The selection warning a failed preparation shows.
    static std::string selectionMessage(const FileSelectionFailure& failure);

private:
    void checkExecutor() const;
    void notice(std::string text) const;
    FeatureSnapshot features() const;
    std::optional<DesktopWorkspaceSnapshot> workspace() const;
    bool preparing() const;
    void continueSelection(const DesktopWorkspaceSnapshot& snapshot, const OperationOwner& owner,
                           std::optional<std::vector<std::filesystem::path>> chosen);
    void applySendResult(const FileSendResult& result,
                         const std::shared_ptr<platform::TaskCancellation>& task, const platform::Uuid& id,
                         const OperationOwner& owner);

    AppFeatureContext context_;
    bool chooserPresented_ = false;
};

} // namespace quandrel
