#pragma once

// The files' model port (registered in MacAppFeatureList.hpp): choosing files and
// sending them as one offer, cancelling a preparation or a transfer, answering an
// offer, showing received files and the receive folder, over the workspace service
// of the feature context. The preparation itself, the receive folder and the
// decision stay the model's (the context's `files`). On the model's executor; the
// chooser's and the pool's answers come back only while the port lives.

#include "QuandrelMacApp/Model/Features/MacAppFeatureContext.hpp"
#include "QuandrelMacApp/Model/Files/MacAppFileOperations.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class MacAppFilesPort final : public MacAppFileOperations,
                              public std::enable_shared_from_this<MacAppFilesPort> {
public:
    explicit MacAppFilesPort(MacAppFeatureContext context);

    void chooseAndSendFiles() override;
    bool decideFileOffer(bool accepted,
                         const std::optional<MacUnifiedFileOfferFrame>& expectedOffer) override;
    void declineFileOffer(const std::filesystem::path& receiveRoot,
                          const std::optional<MacUnifiedFileOfferFrame>& expectedOffer) override;
    void cancelFilePreparation() override;
    void cancelFileTransfer(std::string_view reason) override;
    void revealReceivedFiles(const std::string& expectedOperationID,
                             const std::vector<MacUnifiedReceivedFile>& expectedFiles) override;
    bool showFileReceiveFolder() override;
    // A notice to show; none changes nothing.
    void setNotice(std::optional<std::string> notice) override;

    // The selection warning a failed preparation shows.
    static std::string selectionMessage(const FileSelectionFailure& failure);

private:
    void checkExecutor() const;
    void notice(std::string text) const;
    MacUnifiedFeatureSnapshot features() const;
    std::optional<MacDesktopWorkspaceSnapshot> workspace() const;
    bool preparing() const;
    void continueSelection(const MacDesktopWorkspaceSnapshot& snapshot, const MacUnifiedOperationOwner& owner,
                           std::optional<std::vector<std::filesystem::path>> chosen);
    void applySendResult(const MacUnifiedFileSendResult& result,
                         const std::shared_ptr<platform::TaskCancellation>& task, const platform::Uuid& id,
                         const MacUnifiedOperationOwner& owner);

    MacAppFeatureContext context_;
    bool chooserPresented_ = false;
};

} // namespace quandrel
