// Sending files and the receive folder. The chooser answers later and the
// service prepares the offer on the global pool; after each of those waits the
// model checks again that the workspace, the service and the preparation are
// still the ones the user acted on.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quandrel {

namespace {

constexpr std::size_t maximumFilesPerSelection = 16;
constexpr std::string_view selectionOperationID = "file-selection";

using FilePhase = MacUnifiedFilePhase;

bool isSettled(FilePhase phase) {
    return phase == FilePhase::idle || phase == FilePhase::completed || phase == FilePhase::declined ||
           phase == FilePhase::cancelled || phase == FilePhase::failed;
}

bool isInTransfer(FilePhase phase) {
    return phase == FilePhase::sent || phase == FilePhase::offered || phase == FilePhase::accepted ||
           phase == FilePhase::progress || phase == FilePhase::checksum;
}

// The owner that pins the workspace while the chooser is open; none unless the
// workspace is active with all its identifiers.
std::optional<MacUnifiedOperationOwner> selectionOwner(const MacDesktopWorkspaceSnapshot& workspace) {
    try {
        return MacUnifiedOperationOwner(workspace, selectionOperationID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The path as the settings compare and store it: lexically normal, with no
// trailing separator.
std::string standardizedPath(const std::filesystem::path& url) {
    auto text = url.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

} // namespace

void MacUnifiedAppModel::chooseAndSendFiles() {
    checkExecutor();
    if (filePreparationTask_ || fileChooserPresented_ || !featureSnapshot_.capabilities.canSendFiles ||
        !isSettled(featureSnapshot_.files.phase) || !workspaceService_ || !workspaceSnapshot_) {
        return;
    }
    const auto owner = selectionOwner(*workspaceSnapshot_);
    if (!owner) {
        return;
    }
    fileChooserPresented_ = true;
    environment_.fileChooser->chooseFiles(
        MacStrings::filesPickerTitle(),
        [weak = weakSelf(), executor = environment_.executor, snapshot = *workspaceSnapshot_,
         owner = *owner](std::optional<std::vector<std::filesystem::path>> chosen) {
            hop(weak, executor, [snapshot, owner, chosen = std::move(chosen)](MacUnifiedAppModel& model) {
                model.continueFileSelection(snapshot, owner, chosen);
            });
        });
}

void MacUnifiedAppModel::continueFileSelection(const MacDesktopWorkspaceSnapshot& snapshot,
                                               const MacUnifiedOperationOwner& owner,
                                               std::optional<std::vector<std::filesystem::path>> chosen) {
    fileChooserPresented_ = false;
    if (!chosen) {
        return;
    }
    // The workspace may have changed while the chooser was open.
    if (!workspaceSnapshot_ || selectionOwner(*workspaceSnapshot_) != owner || filePreparationTask_ ||
        !featureSnapshot_.capabilities.canSendFiles || !isSettled(featureSnapshot_.files.phase) ||
        !workspaceService_) {
        return;
    }
    auto urls = std::move(*chosen);
    if (urls.empty()) {
        return;
    }
    if (urls.size() > maximumFilesPerSelection) {
        publish(fileSelectionWarning_,
                MacStrings::fileSelectionCountExceeded(static_cast<std::int64_t>(urls.size()),
                                                       static_cast<std::int64_t>(maximumFilesPerSelection)));
        return;
    }
    const auto id = platform::Uuid::random();
    filePreparationID_ = id;
    publish(isPreparingFiles_, true);
    publish(fileSelectionWarning_, std::nullopt);
    auto task = std::make_shared<platform::TaskCancellation>();
    filePreparationTask_ = task;
    std::weak_ptr<MacUnifiedWorkspaceService> heldService = workspaceService_;
    // Reading and hashing the files takes long: on the pool, never on the executor.
    environment_.dispatchGlobal(
        platform::QualityOfService::userInitiated,
        [weak = weakSelf(), executor = environment_.executor, service = workspaceService_, heldService,
         urls = std::move(urls), snapshot, task, id, owner]() mutable {
            auto result = MacUnifiedFileSendResult::of(MacUnifiedFileSendResult::Case::unavailable);
            try {
                result = service->sendFilesResult(urls, snapshot, *task);
            } catch (const std::exception&) {
                result = MacUnifiedFileSendResult::failed(FileSelectionFailure::requestFailed());
            }
            // Only the model ends the service, on its executor.
            service.reset();
            hop(weak, executor, [result, task, id, heldService, owner](MacUnifiedAppModel& model) {
                model.applyFileSendResult(result, task, id, heldService, owner);
            });
        });
}

void MacUnifiedAppModel::applyFileSendResult(const MacUnifiedFileSendResult& result,
                                             const std::shared_ptr<platform::TaskCancellation>& task,
                                             const platform::Uuid& id,
                                             const std::weak_ptr<MacUnifiedWorkspaceService>& service,
                                             const MacUnifiedOperationOwner& owner) {
    if (filePreparationID_ != id) {
        return; // a newer preparation, or the workspace changed meanwhile
    }
    filePreparationTask_.reset();
    filePreparationID_.reset();
    publish(isPreparingFiles_, false);
    if (!workspaceService_ || workspaceService_ != service.lock()) {
        return;
    }
    if (!workspaceSnapshot_ || selectionOwner(*workspaceSnapshot_) != owner) {
        return;
    }
    if (result.kind == MacUnifiedFileSendResult::Case::failed && result.failure) {
        // The service's own state: an incoming offer may have arrived meanwhile.
        if (isSettled(workspaceService_->featureCoordinator().snapshot().files.phase)) {
            publish(fileSelectionWarning_, fileSelectionMessage(*result.failure));
        }
    }
    if (task->isCancelled()) {
        publish(notice_, MacStrings::fileCancelledTitle());
    }
}

void MacUnifiedAppModel::cancelFilePreparation() {
    checkExecutor();
    if (filePreparationTask_) {
        filePreparationTask_->cancel();
    }
}

void MacUnifiedAppModel::declineFileOffer(const std::filesystem::path& receiveRoot,
                                          const std::optional<MacUnifiedFileOfferFrame>& expectedOffer) {
    checkExecutor();
    if (workspaceService_) {
        (void)workspaceService_->decideFiles(false, receiveRoot, expectedOffer);
    }
}

void MacUnifiedAppModel::cancelFileTransfer(std::string_view reason) {
    checkExecutor();
    if (workspaceService_) {
        (void)workspaceService_->cancelFileTransfer(reason, std::nullopt);
    }
}

std::filesystem::path MacUnifiedAppModel::defaultFileReceiveRoot() const {
    return environment_.defaultFileReceiveRoot();
}

bool MacUnifiedAppModel::fileReceiveFolderExists() const {
    std::error_code error;
    return std::filesystem::is_directory(fileReceiveRoot(), error);
}

bool MacUnifiedAppModel::fileTransferBlocksStorageChange() const {
    return filePreparationTask_ != nullptr || isInTransfer(on(featureSnapshot_).files.phase);
}

MacUnifiedAppEnvironment::ShownCallback MacUnifiedAppModel::whenNotShown(std::filesystem::path folder,
                                                                        std::function<void()> failed) {
    return [weak = weakSelf(), executor = environment_.executor, folder = std::move(folder),
            failed = std::move(failed)](bool shown) {
        if (shown) {
            return;
        }
        hop(weak, executor, [folder, failed](MacUnifiedAppModel& model) {
            if (failed) {
                failed();
            } else {
                model.publish(model.notice_, MacStrings::fileManagerUnavailable() + " " + folder.string());
            }
        });
    };
}

bool MacUnifiedAppModel::openFileReceiveFolder(std::function<void()> failed) {
    checkExecutor();
    if (!appPreferences_.fileReceiveFolder) {
        std::error_code ignored;
        std::filesystem::create_directories(fileReceiveRoot(), ignored);
    }
    if (!fileReceiveFolderExists()) {
        return false;
    }
    const auto root = fileReceiveRoot();
    return environment_.showFolder(root, whenNotShown(root, std::move(failed)));
}

void MacUnifiedAppModel::setFileReceiveFolder(const std::optional<std::filesystem::path>& url) {
    if (fileTransferBlocksStorageChange()) {
        return;
    }
    std::optional<std::string> value;
    if (url) {
        auto path = standardizedPath(*url);
        if (path != standardizedPath(defaultFileReceiveRoot())) {
            value = std::move(path);
        }
    }
    auto copy = appPreferences_;
    copy.fileReceiveFolder = std::move(value);
    publish(appPreferences_, copy);
    preferencesStore_->save(copy);
}

void MacUnifiedAppModel::revealReceivedFiles(const std::string& expectedOperationID,
                                             const std::vector<MacUnifiedReceivedFile>& expectedFiles) {
    const auto& files = on(featureSnapshot_).files;
    if (files.phase != FilePhase::completed || files.operationID != expectedOperationID ||
        files.kind.kind != MacUnifiedFileMessageKind::Case::receivedAndVerified ||
        files.kind.files != expectedFiles) {
        return;
    }
    std::vector<std::filesystem::path> present;
    for (const auto& file : expectedFiles) {
        std::error_code error;
        if (file.url().is_absolute() && std::filesystem::exists(file.url(), error)) {
            present.push_back(file.url());
        }
    }
    if (present.size() < expectedFiles.size()) {
        publish(notice_, MacStrings::fileSavedFilesMoved());
    }
    if (!present.empty()) {
        const auto folder = present.front().parent_path();
        if (!environment_.revealFiles(present, whenNotShown(folder, {}))) {
            publish(notice_, MacStrings::fileManagerUnavailable() + " " + folder.string());
        }
    }
}

bool MacUnifiedAppModel::canWriteFolder(const std::filesystem::path& folder) {
    std::filesystem::path probe;
    try {
        probe = folder / (".zorvalis-write-check-" + platform::Uuid::random().uppercaseString());
    } catch (const std::exception&) {
        return false; // no random source: no probe name
    }
    const int descriptor = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return false;
    }
    ::close(descriptor);
    ::unlink(probe.c_str());
    return true;
}

} // namespace quandrel
