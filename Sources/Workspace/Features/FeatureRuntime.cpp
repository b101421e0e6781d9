#include "Workspace/Features/FeatureRuntime.hpp"

#include "Platform/Text/ByteCountFormatter.hpp"
#include "Platform/Text/Locale.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

namespace quandrel {

namespace {

namespace Capability = ProtocolConstants::Capabilities;
using Phase = ControlPhase;
using ControlKind = ControlMessageKind;
using ClipboardKind = ClipboardMessageKind;
using FileKind = FileMessageKind;
using PadPhase = SignaturePadPhase;

constexpr std::array<std::pair<Phase, std::string_view>, 8> controlPhaseWords = {{
    {Phase::unavailable, "unavailable"},
    {Phase::available, "available"},
    {Phase::pendingApproval, "pending_approval"},
    {Phase::awaitingDecision, "awaiting_decision"},
    {Phase::active, "active"},
    {Phase::stopped, "stopped"},
    {Phase::denied, "denied"},
    {Phase::failed, "failed"},
}};

// The state words a peer reports for a running signature pad, compared exactly.
constexpr std::array<std::pair<std::string_view, PadPhase>, 6> signaturePadStateWords = {{
    {"waiting_client_confirmation", PadPhase::waitingClientConfirmation},
    {"ready", PadPhase::ready},
    {"signing", PadPhase::signing},
    {"stopping", PadPhase::stopping},
    {"completed", PadPhase::completed},
    {"failed", PadPhase::failed},
}};

// Both strings name the summary's separator: an ideographic comma for Chinese.
constexpr std::string_view chineseSeparator = "\xE3\x80\x81"; // U+3001
constexpr std::string_view defaultSeparator = ", ";
constexpr std::string_view totalSeparator = " \xC2\xB7 "; // space, U+00B7, space
constexpr std::size_t summaryNameCount = 3;

[[noreturn]] void stale(std::string_view text) {
    throw WorkspaceWireError::stale(std::string(text));
}

bool matches(const std::optional<std::string>& current, const std::string& operationID) {
    return current && *current == operationID;
}

bool isTerminalFilePhase(FilePhase phase) {
    return phase == FilePhase::completed || phase == FilePhase::cancelled || phase == FilePhase::declined;
}

double clampedPercent(double percent) {
    if (std::isnan(percent)) {
        return 0;
    }
    return std::clamp(percent, 0.0, 100.0);
}

// Counters never wrap: a sum past the limit stays at the limit.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

double secondsBetween(FeatureCoordinator::TimePoint from,
                      FeatureCoordinator::TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

// ---- Capabilities ----

FeatureCapabilities
FeatureCapabilities::intersect(const DesktopWorkspaceSnapshot& workspace,
                                         const std::vector<std::string>& peerCapabilities) {
    if (workspace.status != DesktopWorkspaceStatus::active) {
        return unavailable();
    }
    const std::unordered_set<std::string_view> words(peerCapabilities.begin(), peerCapabilities.end());
    const auto has = [&words](std::string_view word) { return words.count(word) > 0; };

    FeatureCapabilities capabilities;
    capabilities.canSendClipboard = has(Capability::clipboardReceive);
    capabilities.canReceiveClipboard = has(Capability::clipboardSend);
    capabilities.canSendClipboardImage = has(Capability::clipboardImageReceive);
    capabilities.canReceiveClipboardImage = has(Capability::clipboardImageSend);
    capabilities.canSendFiles = has(Capability::fileReceive);
    capabilities.canReceiveFiles = has(Capability::fileSend);
    capabilities.canPullClipboard = has(Capability::clipboardPullServe);
    switch (workspace.localRole) {
    case DesktopWorkspaceRole::host:
        capabilities.canHostControl = has(Capability::inputPointer) || has(Capability::inputTouch);
        capabilities.canHostSignaturePad = has(Capability::signaturePadClient);
        break;
    case DesktopWorkspaceRole::client:
        capabilities.canRequestControl = has(Capability::inputReceive);
        break;
    case DesktopWorkspaceRole::none:
        break;
    }
    capabilities.canServeClipboardPull =
        capabilities.canSendClipboard && has(Capability::clipboardPullRequest);
    return capabilities;
}

// ---- Control phase ----

std::string_view toString(ControlPhase phase) {
    for (const auto& [value, word] : controlPhaseWords) {
        if (value == phase) {
            return word;
        }
    }
    return {};
}

std::optional<ControlPhase> parseControlPhase(std::string_view rawValue) {
    for (const auto& [value, word] : controlPhaseWords) {
        if (word == rawValue) {
            return value;
        }
    }
    return std::nullopt;
}

// ---- Statistics ----

double StatisticsSnapshot::duration() const {
    return duration(std::chrono::system_clock::now());
}

double StatisticsSnapshot::duration(TimePoint now) const {
    if (!connectedAt) {
        return 0;
    }
    const double seconds = secondsBetween(*connectedAt, now);
    return seconds > 0 ? seconds : 0; // also 0 for NaN
}

// ---- Coordinator ----

FeatureCoordinator::FeatureCoordinator(Clock now, LanguageCode languageCode)
    : now_(std::move(now)), languageCode_(std::move(languageCode)) {}

std::string FeatureCoordinator::defaultLanguageCode() {
    return platform::currentLanguageCode();
}

FeatureSnapshot FeatureCoordinator::snapshot() const {
    std::lock_guard lock(mutex_);
    return value_;
}

FilePhase FeatureCoordinator::currentFilePhase() const {
    std::lock_guard lock(mutex_);
    return value_.files.phase;
}

namespace {

// A transfer under way when its workspace's connection went: what the file panel
// says afterwards, instead of falling back to its idle text as if nothing happened.
std::optional<FileSnapshot> interruptedFiles(const FileSnapshot& files) {
    // Told so already (the send's own task saw the channel fail, or an earlier reset):
    // it stays told, through the workspace's end too.
    if (files.operationID && files.phase == FilePhase::failed &&
        files.kind.reason == FileEndReason::connectionLost &&
        (files.kind.kind == FileKind::Case::sendFailed || files.kind.kind == FileKind::Case::receiveFailed)) {
        return files;
    }
    if (!files.operationID ||
        (files.phase != FilePhase::sent && files.phase != FilePhase::accepted &&
         files.phase != FilePhase::progress && files.phase != FilePhase::checksum)) {
        return std::nullopt;
    }
    const bool receiving = files.receivedOffer.has_value();
    return FileSnapshot{
        FilePhase::failed, files.operationID,
        FileKind::ended(receiving ? FileKind::Case::receiveFailed : FileKind::Case::sendFailed,
                        std::string(FileEndReason::connectionLost)),
        files.percent, std::nullopt, {}};
}

} // namespace

void FeatureCoordinator::begin(const DesktopWorkspaceSnapshot& workspace,
                                         const std::vector<std::string>& peerCapabilities) {
    if (workspace.status != DesktopWorkspaceStatus::active || !workspace.sessionID ||
        !workspace.connectionInstanceID) {
        return;
    }
    std::string key = *workspace.sessionID;
    key += '\0';
    key += *workspace.connectionInstanceID;
    const auto capabilities = FeatureCapabilities::intersect(workspace, peerCapabilities);
    const TimePoint startedAt = now_(); // read outside the lock

    std::lock_guard lock(mutex_);
    if (sessionKey_ == key) {
        value_.capabilities = capabilities;
        return;
    }
    sessionKey_ = std::move(key);
    completedTransfers_.clear();
    renderedFrameTimes_.clear();
    value_ = FeatureSnapshot::inactive();
    // The same workspace back on a new connection: its cut transfer is told.
    if (interruptedTransfer_ && interruptedTransfer_->first == *workspace.sessionID) {
        value_.files = interruptedTransfer_->second;
    }
    interruptedTransfer_.reset();
    value_.capabilities = capabilities;
    if (capabilities.canHostSignaturePad) {
        value_.signaturePad = {PadPhase::selectingRegion, std::nullopt, std::string(selectRegionMessage)};
    }
    value_.statistics.isActive = true;
    value_.statistics.connectedAt = startedAt;
}

void FeatureCoordinator::reset() {
    std::lock_guard lock(mutex_);
    const auto interrupted = interruptedFiles(value_.files);
    if (interrupted && sessionKey_) {
        interruptedTransfer_.emplace(sessionKey_->substr(0, sessionKey_->find('\0')), *interrupted);
    } else if (!interrupted) {
        interruptedTransfer_.reset();
    }
    sessionKey_.reset();
    completedTransfers_.clear();
    renderedFrameTimes_.clear();
    value_ = FeatureSnapshot::inactive();
    if (interrupted) {
        value_.files = *interrupted;
    }
}

void FeatureCoordinator::clear() {
    reset();
    std::lock_guard lock(mutex_);
    interruptedTransfer_.reset();
    value_ = FeatureSnapshot();
}

void FeatureCoordinator::screenAvailability(const std::optional<std::string>& screenOperationID,
                                                      DesktopWorkspaceRole localRole) {
    std::lock_guard lock(mutex_);
    auto& control = value_.control;
    if (!screenOperationID) {
        control = ControlSnapshot::unavailable();
        return;
    }
    // Only running control of the same share survives a repeated announcement.
    if (control.phase == Phase::active && control.screenOperationID == screenOperationID) {
        return;
    }
    const bool client = localRole == DesktopWorkspaceRole::client;
    control = ControlSnapshot{
        client && value_.capabilities.canRequestControl ? Phase::available : Phase::unavailable, std::nullopt,
        screenOperationID, client ? ControlKind::clientCanRequest : ControlKind::waitingForClientRequest};
}

void FeatureCoordinator::controlRequested(const std::string& operationID,
                                                    const std::string& screenOperationID, bool incoming) {
    std::lock_guard lock(mutex_);
    value_.control = incoming
                         ? ControlSnapshot{Phase::awaitingDecision, operationID, screenOperationID,
                                                     ControlKind::incomingNeedsApproval}
                         : ControlSnapshot{Phase::pendingApproval, operationID, screenOperationID,
                                                     ControlKind::sentAwaitingApproval};
}

void FeatureCoordinator::controlState(const std::string& operationID,
                                                const std::string& screenOperationID,
                                                ControlPhase phase,
                                                ControlMessageKind kind) {
    std::lock_guard lock(mutex_);
    auto& control = value_.control;
    if (!matches(control.operationID, operationID) ||
        !matches(control.screenOperationID, screenOperationID)) {
        stale(controlStaleText);
    }
    // A late grant never revives control that already ended.
    const bool ended =
        control.phase == Phase::stopped || control.phase == Phase::denied || control.phase == Phase::failed;
    if (ended && phase == Phase::active) {
        return;
    }
    control = ControlSnapshot{phase, operationID, screenOperationID, kind};
}

void FeatureCoordinator::forceStopControl(ControlMessageKind kind) {
    std::lock_guard lock(mutex_);
    auto& control = value_.control;
    if (control.operationID && control.screenOperationID) {
        control.phase = Phase::stopped;
        control.kind = kind;
    } else {
        control = ControlSnapshot::unavailable();
    }
}

// ---- Clipboard ----

bool FeatureCoordinator::currentClipboard(const std::string& operationID) const {
    return matches(value_.clipboard.operationID, operationID);
}

void FeatureCoordinator::presentClipboardSent(const ClipboardOfferFrame& offer) {
    std::lock_guard lock(mutex_);
    value_.clipboard = ClipboardSnapshot{
        ClipboardPhase::sent,         offer.operationID, offer.previewText, std::nullopt,
        ClipboardKind::waitingAccept, std::nullopt};
}

void FeatureCoordinator::presentClipboardOffer(const ClipboardOfferFrame& offer,
                                                         std::string text) {
    // The peer's own preview is only checked for length: it could show one text while
    // another is copied. The preview comes from the text itself.
    std::string preview = ClipboardClientCore::preview(text);
    std::lock_guard lock(mutex_);
    value_.clipboard = ClipboardSnapshot{
        ClipboardPhase::offered,       offer.operationID, std::move(preview), std::move(text),
        ClipboardKind::acceptThenCopy, std::nullopt};
}

void FeatureCoordinator::presentClipboardImageSent(const ClipboardImageOfferFrame& offer) {
    auto preview = ClipboardOfferPreview::fromOffer(offer);
    std::lock_guard lock(mutex_);
    value_.clipboard =
        ClipboardSnapshot{ClipboardPhase::sent,         offer.operationID, "", std::nullopt,
                                    ClipboardKind::waitingAccept, std::move(preview)};
}

void FeatureCoordinator::presentClipboardImageOffer(const ClipboardImageOfferFrame& offer) {
    auto preview = ClipboardOfferPreview::fromOffer(offer);
    std::lock_guard lock(mutex_);
    value_.clipboard =
        ClipboardSnapshot{ClipboardPhase::offered,       offer.operationID, "", std::nullopt,
                                    ClipboardKind::acceptThenCopy, std::move(preview)};
}

bool FeatureCoordinator::failClipboardSend(const std::string& operationID) {
    std::lock_guard lock(mutex_);
    if (!currentClipboard(operationID) || value_.clipboard.phase != ClipboardPhase::sent) {
        return false;
    }
    value_.clipboard = ClipboardSnapshot{ClipboardPhase::failed,    operationID, "", std::nullopt,
                                                   ClipboardKind::sendFailed, std::nullopt};
    return true;
}

bool FeatureCoordinator::cancelClipboard(const std::string& operationID) {
    std::lock_guard lock(mutex_);
    const auto phase = value_.clipboard.phase;
    if (!currentClipboard(operationID) ||
        (phase != ClipboardPhase::sent && phase != ClipboardPhase::offered &&
         phase != ClipboardPhase::accepted)) {
        return false;
    }
    value_.clipboard = ClipboardSnapshot{ClipboardPhase::failed,   operationID, "", std::nullopt,
                                                   ClipboardKind::cancelled, std::nullopt};
    return true;
}

void FeatureCoordinator::clipboardDecision(const std::string& operationID, bool accepted,
                                                     bool remote) {
    std::lock_guard lock(mutex_);
    if (!currentClipboard(operationID)) {
        stale(clipboardDecisionStaleText);
    }
    auto& clipboard = value_.clipboard;
    if (accepted) {
        clipboard.phase = ClipboardPhase::accepted;
        clipboard.kind =
            remote ? ClipboardKind::remoteAcceptedWaitingCopy : ClipboardKind::acceptedNotWritten;
    } else {
        clipboard.phase = ClipboardPhase::declined;
        clipboard.acceptedText.reset();
        clipboard.kind = ClipboardKind::declined;
    }
}

void FeatureCoordinator::clipboardApplied(const std::string& operationID,
                                                    ClipboardMessageKind kind) {
    std::lock_guard lock(mutex_);
    if (!currentClipboard(operationID)) {
        stale(clipboardCompletionStaleText);
    }
    auto& clipboard = value_.clipboard;
    clipboard.phase = ClipboardPhase::applied;
    clipboard.acceptedText.reset();
    clipboard.kind = kind;
}

// ---- Files ----

bool FeatureCoordinator::currentFile(const std::string& operationID) const {
    return matches(value_.files.operationID, operationID);
}

std::string FeatureCoordinator::fileSummary(const FileOfferFrame& offer,
                                                      std::string_view languageCode) {
    const std::string_view separator = languageCode == "zh" ? chineseSeparator : defaultSeparator;
    std::string summary;
    const std::size_t shown = std::min(offer.items.size(), summaryNameCount);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) {
            summary += separator;
        }
        summary += offer.items[i].fileName;
    }
    if (offer.items.size() > summaryNameCount) {
        summary +=
            " +" + platform::decimal(static_cast<std::uint64_t>(offer.items.size() - summaryNameCount));
    }
    summary += totalSeparator;
    summary += platform::formatFileByteCount(offer.totalBytes);
    return summary;
}

void FeatureCoordinator::presentFileSent(const FileOfferFrame& offer) {
    auto kind = FileKind::waitingReceive(static_cast<std::int64_t>(offer.items.size()),
                                         fileSummary(offer, languageCode_()));
    std::lock_guard lock(mutex_);
    value_.files =
        FileSnapshot{FilePhase::sent, offer.operationID, std::move(kind), 0, std::nullopt, {}};
}

void FeatureCoordinator::presentFileOffer(const FileOfferFrame& offer) {
    auto kind = FileKind::receivePrompt(static_cast<std::int64_t>(offer.items.size()),
                                        fileSummary(offer, languageCode_()));
    std::lock_guard lock(mutex_);
    value_.files =
        FileSnapshot{FilePhase::offered, offer.operationID, std::move(kind), 0, offer, {}};
}

void FeatureCoordinator::failFileRequest(const std::string& operationID) {
    std::lock_guard lock(mutex_);
    if (!currentFile(operationID) || value_.files.phase != FilePhase::sent) {
        return;
    }
    value_.files = FileSnapshot{
        FilePhase::failed, operationID, FileKind::of(FileKind::Case::sendFailed), 0, std::nullopt, {}};
}

void FeatureCoordinator::filePhase(const std::string& operationID, FilePhase phase,
                                             FileMessageKind kind, double percent,
                                             std::vector<std::string> savedFileNames) {
    std::lock_guard lock(mutex_);
    if (!currentFile(operationID)) {
        stale(fileStaleText);
    }
    auto& files = value_.files;
    if (isTerminalFilePhase(files.phase)) {
        if (phase == FilePhase::progress || phase == files.phase) {
            return;
        }
        stale(fileTerminalText);
    }
    // Late progress never moves a verified or failed transfer backwards.
    if (phase == FilePhase::progress &&
        (files.phase == FilePhase::checksum || files.phase == FilePhase::failed)) {
        return;
    }
    files.phase = phase;
    files.kind = std::move(kind);
    files.percent = clampedPercent(percent);
    files.savedFileNames = std::move(savedFileNames);
}

bool FeatureCoordinator::recordCompletedTransfer(const std::string& operationID,
                                                           std::int64_t fileCount, std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    if (!value_.statistics.isActive || !completedTransfers_.insert(operationID).second) {
        return false;
    }
    auto& statistics = value_.statistics;
    statistics.completedFileCount = saturatingAdd(statistics.completedFileCount, fileCount);
    statistics.transferredBytes = saturatingAdd(statistics.transferredBytes, bytes);
    return true;
}

// ---- Signature pad ----

void FeatureCoordinator::signaturePadSelecting(std::string message) {
    std::lock_guard lock(mutex_);
    value_.signaturePad =
        SignaturePadSnapshot{PadPhase::selectingRegion, std::nullopt, std::move(message)};
}

void FeatureCoordinator::signaturePadStarted(const SignaturePadOfferFrame& offer) {
    std::lock_guard lock(mutex_);
    value_.signaturePad = SignaturePadSnapshot{PadPhase::waitingClientConfirmation, offer,
                                                         std::string(regionSentMessage)};
}

void FeatureCoordinator::signaturePadState(std::string_view state, std::string message) {
    std::lock_guard lock(mutex_);
    auto& pad = value_.signaturePad;
    if (!pad.offer) {
        stale(signaturePadNoOfferText);
    }
    const auto word = std::find_if(signaturePadStateWords.begin(), signaturePadStateWords.end(),
                                   [state](const auto& entry) { return entry.first == state; });
    if (word == signaturePadStateWords.end()) {
        throw WorkspaceWireError::malformed(std::string(signaturePadUnsupportedText));
    }
    pad.phase = word->second;
    pad.message = std::move(message);
}

void FeatureCoordinator::signaturePadStopped(std::string message,
                                                       SignaturePadPhase terminalPhase) {
    std::lock_guard lock(mutex_);
    value_.signaturePad = SignaturePadSnapshot{terminalPhase, std::nullopt, std::move(message)};
}

// ---- Statistics ----

void FeatureCoordinator::recordRenderedFrame(TimePoint at) {
    std::lock_guard lock(mutex_);
    if (!value_.statistics.isActive) {
        return;
    }
    auto& times = renderedFrameTimes_;
    times.push_back(at);
    std::erase_if(times, [at](TimePoint kept) { return secondsBetween(kept, at) > renderedFrameWindow; });
    if (times.size() < 2 || !(times.back() > times.front())) {
        return; // the last rate stays until the session changes
    }
    value_.statistics.renderedFrameRate =
        static_cast<double>(times.size() - 1) / secondsBetween(times.front(), times.back());
}

} // namespace quandrel
