// Sending files and the received files. The chooser answers later and the service
// prepares the offer on the global pool; after each of those waits the port checks
// again that the workspace and the preparation are still the ones the user acted on.

#include "App/Model/Files/AppFilesPort.hpp"

#include "App/Text/Strings.hpp"

#include <stdexcept>
#include <system_error>
#include <utility>

namespace quandrel {

namespace {

constexpr std::size_t maximumFilesPerSelection = 16;
constexpr std::string_view selectionOperationID = "file-selection";


bool isSettled(FilePhase phase) {
    return phase == FilePhase::idle || phase == FilePhase::completed || phase == FilePhase::declined ||
           phase == FilePhase::cancelled || phase == FilePhase::failed;
}

// The owner that pins the workspace while the chooser is open; none unless the
// workspace is active with all its identifiers.
std::optional<OperationOwner> selectionOwner(const DesktopWorkspaceSnapshot& workspace) {
    try {
        return OperationOwner(workspace, selectionOperationID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<OperationOwner>
selectionOwner(const std::optional<DesktopWorkspaceSnapshot>& workspace) {
    return workspace ? selectionOwner(*workspace) : std::nullopt;
}

// Runs `body` on the executor while the port lives.
template <class Body>
void hop(const std::weak_ptr<AppFilesPort>& weak,
         const std::shared_ptr<platform::SerialExecutor>& executor, Body body) {
    if (!executor) {
        return;
    }
    executor->async([weak, body = std::move(body)]() mutable {
        if (const auto port = weak.lock()) {
            body(*port);
        }
    });
}

} // namespace

AppFilesPort::AppFilesPort(AppFeatureContext context) : context_(std::move(context)) {}

void AppFilesPort::checkExecutor() const {
    if (context_.executor && !context_.executor->isCurrent()) {
        throw std::logic_error("AppFilesPort used off the model's executor");
    }
}

void AppFilesPort::notice(std::string text) const {
    if (context_.notice) {
        context_.notice(std::move(text));
    }
}

FeatureSnapshot AppFilesPort::features() const {
    return context_.features ? context_.features() : FeatureSnapshot::inactive();
}

std::optional<DesktopWorkspaceSnapshot> AppFilesPort::workspace() const {
    return context_.workspace ? context_.workspace() : std::nullopt;
}

bool AppFilesPort::preparing() const {
    return context_.files.preparing && context_.files.preparing();
}

void AppFilesPort::chooseAndSendFiles() {
    checkExecutor();
    const auto now = features();
    const auto snapshot = workspace();
    if (preparing() || chooserPresented_ || !now.capabilities.canSendFiles || !isSettled(now.files.phase) ||
        !context_.service || !snapshot || !context_.files.chooseFiles) {
        return;
    }
    const auto owner = selectionOwner(*snapshot);
    if (!owner) {
        return;
    }
    chooserPresented_ = true;
    context_.files.chooseFiles(
        Strings::filesPickerTitle(),
        [weak = weak_from_this(), executor = context_.executor, snapshot = *snapshot,
         owner = *owner](std::optional<std::vector<std::filesystem::path>> chosen) {
            hop(weak, executor, [snapshot, owner, chosen = std::move(chosen)](AppFilesPort& port) mutable {
                port.continueSelection(snapshot, owner, std::move(chosen));
            });
        });
}

void AppFilesPort::continueSelection(const DesktopWorkspaceSnapshot& snapshot,
                                        const OperationOwner& owner,
                                        std::optional<std::vector<std::filesystem::path>> chosen) {
    chooserPresented_ = false;
    if (!chosen) {
        return;
    }
    // The workspace may have changed while the chooser was open.
    const auto now = features();
    if (selectionOwner(workspace()) != owner || preparing() || !now.capabilities.canSendFiles ||
        !isSettled(now.files.phase) || !context_.service || !context_.dispatchGlobal ||
        !context_.files.beginPreparation) {
        return;
    }
    auto urls = std::move(*chosen);
    if (urls.empty()) {
        return;
    }
    if (urls.size() > maximumFilesPerSelection) {
        if (context_.files.warn) {
            context_.files.warn(Strings::fileSelectionCountExceeded(
                static_cast<std::int64_t>(urls.size()), static_cast<std::int64_t>(maximumFilesPerSelection)));
        }
        return;
    }
    const auto id = platform::Uuid::random();
    auto task = std::make_shared<platform::TaskCancellation>();
    context_.files.beginPreparation(task, id);
    // Reading and hashing the files takes long: on the pool, never on the executor.
    auto prepare = [weak = weak_from_this(), executor = context_.executor, service = context_.service,
                    urls = std::move(urls), snapshot, task, id, owner]() mutable {
        auto result = FileSendResult::of(FileSendResult::Case::unavailable);
        try {
            result = service->sendFilesResult(urls, snapshot, *task);
        } catch (const std::exception&) {
            result = FileSendResult::failed(FileSelectionFailure::requestFailed());
        }
        // Only the model ends the service, on its executor.
        service.reset();
        hop(weak, executor, [result, task, id, owner](AppFilesPort& port) {
            port.applySendResult(result, task, id, owner);
        });
    };
    context_.dispatchGlobal(platform::QualityOfService::userInitiated, std::move(prepare));
}

void AppFilesPort::applySendResult(const FileSendResult& result,
                                      const std::shared_ptr<platform::TaskCancellation>& task,
                                      const platform::Uuid& id, const OperationOwner& owner) {
    if (!context_.files.endPreparation || !context_.files.endPreparation(id)) {
        return; // a newer preparation, or the workspace changed meanwhile
    }
    if (!context_.service || selectionOwner(workspace()) != owner) {
        return;
    }
    if (result.kind == FileSendResult::Case::failed && result.failure) {
        // The service's own state: an incoming offer may have arrived meanwhile.
        if (isSettled(context_.service->featureCoordinator().snapshot().files.phase) && context_.files.warn) {
            context_.files.warn(selectionMessage(*result.failure));
        }
    }
    if (task->isCancelled()) {
        notice(Strings::fileCancelledTitle());
    }
}

std::string AppFilesPort::selectionMessage(const FileSelectionFailure& failure) {
    switch (failure.kind) {
    case FileSelectionFailure::Case::count:
        return Strings::fileSelectionCountExceeded(failure.selected, failure.maximum);
    case FileSelectionFailure::Case::size:
        return Strings::fileSelectionSizeExceeded(failure.maximumBytes / 1'048'576);
    case FileSelectionFailure::Case::unreadable:
        return Strings::fileSelectionUnreadable();
    case FileSelectionFailure::Case::requestFailed:
        return Strings::fileSelectionRequestFailed();
    case FileSelectionFailure::Case::name:
        return Strings::fileSelectionName();
    }
    return Strings::fileSelectionRequestFailed();
}

bool AppFilesPort::decideFileOffer(bool accepted,
                                      const std::optional<FileOfferFrame>& expectedOffer) {
    checkExecutor();
    return context_.files.decide && context_.files.decide(accepted, expectedOffer);
}

void AppFilesPort::cancelFilePreparation() {
    checkExecutor();
    if (context_.files.cancelPreparation) {
        context_.files.cancelPreparation();
    }
}

void AppFilesPort::declineFileOffer(const std::filesystem::path& receiveRoot,
                                       const std::optional<FileOfferFrame>& expectedOffer) {
    checkExecutor();
    if (context_.service) {
        (void)context_.service->decideFiles(false, receiveRoot, expectedOffer);
    }
}

void AppFilesPort::cancelFileTransfer(std::string_view reason) {
    checkExecutor();
    if (context_.service) {
        (void)context_.service->cancelFileTransfer(reason, std::nullopt);
    }
}

bool AppFilesPort::showFileReceiveFolder() {
    checkExecutor();
    return context_.files.showReceiveFolder && context_.files.showReceiveFolder();
}

void AppFilesPort::setNotice(std::optional<std::string> text) {
    if (text) {
        notice(std::move(*text));
    }
}

void AppFilesPort::revealReceivedFiles(const std::string& expectedOperationID,
                                          const std::vector<ReceivedFile>& expectedFiles) {
    checkExecutor();
    const auto files = features().files;
    if (files.phase != FilePhase::completed || files.operationID != expectedOperationID ||
        files.kind.kind != FileMessageKind::Case::receivedAndVerified ||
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
        notice(Strings::fileSavedFilesMoved());
    }
    if (present.empty()) {
        return;
    }
    const auto folder = present.front().parent_path();
    const auto unavailable = Strings::fileManagerUnavailable() + " " + folder.string();
    // A file manager that fails after its start answers later, on any thread.
    const auto shown = [executor = context_.executor, notice = context_.notice, unavailable](bool ok) {
        if (ok || !executor || !notice) {
            return;
        }
        executor->async([notice, unavailable] { notice(unavailable); });
    };
    if (!context_.files.revealFiles || !context_.files.revealFiles(present, shown)) {
        notice(unavailable);
    }
}

} // namespace quandrel
