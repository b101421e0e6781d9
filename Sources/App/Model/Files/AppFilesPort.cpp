// Sending files and the received files. The chooser answers later and the service
// prepares the offer on the global pool; after each of those waits the port checks
// again that the workspace and the preparation are still the ones the user acted on.

#include "QuandrelMacApp/Model/Files/MacAppFilesPort.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <stdexcept>
#include <system_error>
#include <utility>

namespace quandrel {

namespace {

constexpr std::size_t maximumFilesPerSelection = 16;
constexpr std::string_view selectionOperationID = "file-selection";

using FilePhase = MacUnifiedFilePhase;

bool isSettled(FilePhase phase) {
    return phase == FilePhase::idle || phase == FilePhase::completed || phase == FilePhase::declined ||
           phase == FilePhase::cancelled || phase == FilePhase::failed;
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

std::optional<MacUnifiedOperationOwner>
selectionOwner(const std::optional<MacDesktopWorkspaceSnapshot>& workspace) {
    return workspace ? selectionOwner(*workspace) : std::nullopt;
}

// Runs `body` on the executor while the port lives.
template <class Body>
void hop(const std::weak_ptr<MacAppFilesPort>& weak,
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

MacAppFilesPort::MacAppFilesPort(MacAppFeatureContext context) : context_(std::move(context)) {}

void MacAppFilesPort::checkExecutor() const {
    if (context_.executor && !context_.executor->isCurrent()) {
        throw std::logic_error("MacAppFilesPort used off the model's executor");
    }
}

void MacAppFilesPort::notice(std::string text) const {
    if (context_.notice) {
        context_.notice(std::move(text));
    }
}

MacUnifiedFeatureSnapshot MacAppFilesPort::features() const {
    return context_.features ? context_.features() : MacUnifiedFeatureSnapshot::inactive();
}

std::optional<MacDesktopWorkspaceSnapshot> MacAppFilesPort::workspace() const {
    return context_.workspace ? context_.workspace() : std::nullopt;
}

bool MacAppFilesPort::preparing() const {
    return context_.files.preparing && context_.files.preparing();
}

void MacAppFilesPort::chooseAndSendFiles() {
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
        MacStrings::filesPickerTitle(),
        [weak = weak_from_this(), executor = context_.executor, snapshot = *snapshot,
         owner = *owner](std::optional<std::vector<std::filesystem::path>> chosen) {
            hop(weak, executor, [snapshot, owner, chosen = std::move(chosen)](MacAppFilesPort& port) mutable {
                port.continueSelection(snapshot, owner, std::move(chosen));
            });
        });
}

void MacAppFilesPort::continueSelection(const MacDesktopWorkspaceSnapshot& snapshot,
                                        const MacUnifiedOperationOwner& owner,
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
            context_.files.warn(MacStrings::fileSelectionCountExceeded(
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
        auto result = MacUnifiedFileSendResult::of(MacUnifiedFileSendResult::Case::unavailable);
        try {
            result = service->sendFilesResult(urls, snapshot, *task);
        } catch (const std::exception&) {
            result = MacUnifiedFileSendResult::failed(FileSelectionFailure::requestFailed());
        }
        // Only the model ends the service, on its executor.
        service.reset();
        hop(weak, executor, [result, task, id, owner](MacAppFilesPort& port) {
            port.applySendResult(result, task, id, owner);
        });
    };
    context_.dispatchGlobal(platform::QualityOfService::userInitiated, std::move(prepare));
}

void MacAppFilesPort::applySendResult(const MacUnifiedFileSendResult& result,
                                      const std::shared_ptr<platform::TaskCancellation>& task,
                                      const platform::Uuid& id, const MacUnifiedOperationOwner& owner) {
    if (!context_.files.endPreparation || !context_.files.endPreparation(id)) {
        return; // a newer preparation, or the workspace changed meanwhile
    }
    if (!context_.service || selectionOwner(workspace()) != owner) {
        return;
    }
    if (result.kind == MacUnifiedFileSendResult::Case::failed && result.failure) {
        // The service's own state: an incoming offer may have arrived meanwhile.
        if (isSettled(context_.service->featureCoordinator().snapshot().files.phase) && context_.files.warn) {
            context_.files.warn(selectionMessage(*result.failure));
        }
    }
    if (task->isCancelled()) {
        notice(MacStrings::fileCancelledTitle());
    }
}

std::string MacAppFilesPort::selectionMessage(const FileSelectionFailure& failure) {
    switch (failure.kind) {
    case FileSelectionFailure::Case::count:
        return MacStrings::fileSelectionCountExceeded(failure.selected, failure.maximum);
    case FileSelectionFailure::Case::size:
        return MacStrings::fileSelectionSizeExceeded(failure.maximumBytes / 1'048'576);
    case FileSelectionFailure::Case::unreadable:
        return MacStrings::fileSelectionUnreadable();
    case FileSelectionFailure::Case::requestFailed:
        return MacStrings::fileSelectionRequestFailed();
    case FileSelectionFailure::Case::name:
        return MacStrings::fileSelectionName();
    }
    return MacStrings::fileSelectionRequestFailed();
}

bool MacAppFilesPort::decideFileOffer(bool accepted,
                                      const std::optional<MacUnifiedFileOfferFrame>& expectedOffer) {
    checkExecutor();
    return context_.files.decide && context_.files.decide(accepted, expectedOffer);
}

void MacAppFilesPort::cancelFilePreparation() {
    checkExecutor();
    if (context_.files.cancelPreparation) {
        context_.files.cancelPreparation();
    }
}

void MacAppFilesPort::declineFileOffer(const std::filesystem::path& receiveRoot,
                                       const std::optional<MacUnifiedFileOfferFrame>& expectedOffer) {
    checkExecutor();
    if (context_.service) {
        (void)context_.service->decideFiles(false, receiveRoot, expectedOffer);
    }
}

void MacAppFilesPort::cancelFileTransfer(std::string_view reason) {
    checkExecutor();
    if (context_.service) {
        (void)context_.service->cancelFileTransfer(reason, std::nullopt);
    }
}

bool MacAppFilesPort::showFileReceiveFolder() {
    checkExecutor();
    return context_.files.showReceiveFolder && context_.files.showReceiveFolder();
}

void MacAppFilesPort::setNotice(std::optional<std::string> text) {
    if (text) {
        notice(std::move(*text));
    }
}

void MacAppFilesPort::revealReceivedFiles(const std::string& expectedOperationID,
                                          const std::vector<MacUnifiedReceivedFile>& expectedFiles) {
    checkExecutor();
    const auto files = features().files;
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
        notice(MacStrings::fileSavedFilesMoved());
    }
    if (present.empty()) {
        return;
    }
    const auto folder = present.front().parent_path();
    const auto unavailable = MacStrings::fileManagerUnavailable() + " " + folder.string();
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
