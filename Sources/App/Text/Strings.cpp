#include "App/Text/Strings.hpp"

#include "Core/Display/VirtualDisplayExperimentalProvider.hpp"
#include "Core/Display/VirtualDisplayStreamHost.hpp"
#include "Core/Support/SupportReportingText.hpp"
#include "App/Text/LocalizationBundle.hpp"
#include "App/Text/StringsCatalogue.hpp"
#include "Workspace/Workspace/TerminationCleanupFailure.hpp"
#include "Workspace/Product/DeploymentProfile.hpp"

#include <algorithm>
#include <stdexcept>

namespace quandrel {
namespace {

struct Row {
    std::string_view key;
    std::string_view english;
};

// The formatted and chosen rows, by the names the functions below use.
namespace rows {
#define QUANDREL_TEXT(p, k, e)
#define QUANDREL_TEXT_PORTAL(p, k, e)
#define QUANDREL_TEXT_REPLACED(p, k, e)
#define QUANDREL_TEXT_LIST(p, n, k, e)
#define QUANDREL_TEXT_FORMAT(p, k, e) constexpr Row p{k, e};
#define QUANDREL_TEXT_CHOICE(p, k, e) constexpr Row p{k, e};
#include "App/Text/Strings+Rows.inc"
#undef QUANDREL_TEXT
#undef QUANDREL_TEXT_PORTAL
#undef QUANDREL_TEXT_REPLACED
#undef QUANDREL_TEXT_LIST
#undef QUANDREL_TEXT_FORMAT
#undef QUANDREL_TEXT_CHOICE
} // namespace rows

std::string fillRow(const Row& row, std::initializer_list<platform::FormatArgument> arguments) {
    return Strings::fill(row.key, row.english, arguments);
}

std::string lookupRow(const Row& row) {
    return Strings::lookup(row.key, row.english);
}

std::vector<std::string> listOf(std::string_view property) {
    std::vector<const TextRow*> elements;
    for (const TextRow& row : stringsCatalogue()) {
        if (row.kind == TextRowKind::listElement && row.property == property) {
            elements.push_back(&row);
        }
    }
    std::sort(elements.begin(), elements.end(),
              [](const TextRow* a, const TextRow* b) { return a->element < b->element; });
    std::vector<std::string> texts;
    for (const TextRow* row : elements) {
        texts.push_back(Strings::lookup(row->key, row->english));
    }
    return texts;
}

} // namespace

std::string Strings::lookup(std::string_view key, std::string_view defaultText) {
    if (const std::string* translated = LocalizationBundle::shared().find(key)) {
        return *translated;
    }
    return std::string(defaultText);
}

std::string Strings::fill(std::string_view key, std::string_view englishFormat,
                             std::span<const platform::FormatArgument> arguments) {
    return platform::fillTranslatedFormat(lookup(key, englishFormat), englishFormat, arguments);
}

std::string Strings::text(const SupportTextRow& row) {
    return lookup(row.key, row.english);
}

std::string Strings::text(const SupportTextRow& row,
                             std::initializer_list<platform::FormatArgument> arguments) {
    return fill(row.key, row.english, arguments);
}

std::string Strings::fill(std::string_view key, std::string_view englishFormat,
                             std::initializer_list<platform::FormatArgument> arguments) {
    return fill(key, englishFormat,
                std::span<const platform::FormatArgument>(arguments.begin(), arguments.size()));
}

std::string Strings::format(std::string_view key,
                               std::initializer_list<platform::FormatArgument> arguments) {
    const auto rows = stringsCatalogue();
    const auto row = std::find_if(rows.begin(), rows.end(), [key](const TextRow& each) {
        return each.kind == TextRowKind::format && each.key == key;
    });
    if (row == rows.end()) {
        throw std::invalid_argument("no format row has the key " + std::string(key));
    }
    return fill(row->key, row->english, arguments);
}

void Strings::installSupportReportingText() {
    SupportReportingText::install(
        [](const std::string& key, const std::string& defaultText) { return lookup(key, defaultText); });
}

// Fixed texts: each looked up once, on first read, and kept.
#define QUANDREL_TEXT(p, k, e)                                                                               \
    const std::string& Strings::p() {                                                                     \
        static const std::string value = lookup(k, e);                                                       \
        return value;                                                                                        \
    }
#define QUANDREL_TEXT_PORTAL(p, k, e)                                                                        \
    const std::string& Strings::p() {                                                                     \
        static const std::string value = fill(k, e, {std::string(DeploymentProfile::portalOrigin)});      \
        return value;                                                                                        \
    }
std::string Strings::replacingMarkers(const std::string& text, const std::string& value) {
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = text.find("%@"); at != std::string::npos; at = text.find("%@", from)) {
        result.append(text, from, at - from);
        result += value;
        from = at + 2;
    }
    result.append(text, from, std::string::npos);
    return result;
}

// Kept as looked up: the "%@" is replaced as plain text where the text is shown.
#define QUANDREL_TEXT_REPLACED(p, k, e) QUANDREL_TEXT(p, k, e)
#define QUANDREL_TEXT_LIST(p, n, k, e)
#define QUANDREL_TEXT_FORMAT(p, k, e)
#define QUANDREL_TEXT_CHOICE(p, k, e)
#include "App/Text/Strings+Rows.inc"
#undef QUANDREL_TEXT
#undef QUANDREL_TEXT_PORTAL
#undef QUANDREL_TEXT_REPLACED
#undef QUANDREL_TEXT_LIST
#undef QUANDREL_TEXT_FORMAT
#undef QUANDREL_TEXT_CHOICE

const std::vector<std::string>& Strings::firstRunConsentSent() {
    static const std::vector<std::string> value = listOf("firstRunConsentSent");
    return value;
}

const std::vector<std::string>& Strings::firstRunConsentNever() {
    static const std::vector<std::string> value = listOf("firstRunConsentNever");
    return value;
}

std::string Strings::askIncomingTitle(const std::string& name) {
    return fillRow(rows::askIncomingTitle, {name});
}

std::string Strings::askControlTitle(const std::string& name) {
    return fillRow(rows::askControlTitle, {name});
}

std::string Strings::resultRemoteEndedTitle(const std::string& name) {
    return fillRow(rows::resultRemoteEndedTitle, {name});
}

std::string Strings::resultPeerQuitTitle(const std::string& name) {
    return fillRow(rows::resultPeerQuitTitle, {name});
}

std::string Strings::resultPeerClosedTitle(const std::string& name) {
    return fillRow(rows::resultPeerClosedTitle, {name});
}

std::string Strings::resultConnectionLostTitle(const std::string& name) {
    return fillRow(rows::resultConnectionLostTitle, {name});
}

std::string Strings::outcomeHostUnreachableTitle(const std::string& name) {
    return fillRow(rows::outcomeHostUnreachableTitle, {name});
}

std::string Strings::outcomeBusyHostWords(const std::string& words) {
    return fillRow(rows::outcomeBusyHostWords, {words});
}

std::string Strings::connectedJourneyConflict(const std::string& peer, const std::string& preparedTask,
                                                 const std::string& requestedTask) {
    return fillRow(rows::connectedJourneyConflict,
                   {preparedTask, peer, requestedTask, requestedTask, preparedTask});
}

std::string Strings::incomingJourneyConflict(const std::string& preparedTask,
                                                const std::string& requestedTask) {
    return fillRow(rows::incomingJourneyConflict, {preparedTask, requestedTask});
}

std::string Strings::pairingCodeAccessibility(const std::string& code) {
    return fillRow(rows::pairingCodeAccessibility, {code});
}

std::string Strings::askConfirmEyebrow(const std::string& name) {
    return fillRow(rows::askConfirmEyebrow, {name});
}

std::string Strings::askEndTitle(const std::string& name) {
    return fillRow(rows::askEndTitle, {name});
}

std::string Strings::waitingForPeer(const std::string& name) {
    return fillRow(rows::waitingForPeer, {name});
}

std::string Strings::pairingWantsToConnect(const std::string& name) {
    return fillRow(rows::pairingWantsToConnect, {name});
}

std::string Strings::noticeConnectFailed(const std::string& deviceName) {
    return fillRow(rows::noticeConnectFailed, {deviceName});
}

std::string Strings::settingsRemoveConfirmAction(const std::string& name) {
    return fillRow(rows::settingsRemoveConfirmAction, {name});
}

std::string Strings::firstRunProgress(std::int64_t step, std::int64_t count) {
    return fillRow(rows::firstRunProgress, {step, count});
}

std::string Strings::firstRunConsentLegal() {
    // The markers are looked up again on every read, like the format.
    const auto find = [](std::string_view property) {
        for (const TextRow& row : stringsCatalogue()) {
            if (row.property == property) {
                return lookup(row.key, row.english);
            }
        }
        return std::string();
    };
    return fillRow(rows::firstRunConsentLegal,
                   {find("privacyPlaceholderEntity"), find("privacyPlaceholderRetention")});
}

std::string Strings::firstRunConsentDeletedBody() {
    for (const TextRow& row : stringsCatalogue()) {
        if (row.property == "privacyPlaceholderEmail") {
            return fillRow(rows::firstRunConsentDeletedBody, {lookup(row.key, row.english)});
        }
    }
    return std::string(rows::firstRunConsentDeletedBody.english);
}

std::string Strings::outcomeHeldBackDetail(std::int64_t seconds) {
    return fillRow(seconds == 1 ? rows::outcomeHeldBackDetailOne : rows::outcomeHeldBackDetail, {seconds});
}

std::string Strings::fileSelectionLimit(std::int64_t files, std::int64_t mebibytes) {
    return fillRow(rows::fileSelectionLimit, {files, mebibytes});
}

std::string Strings::fileSelectionCountExceeded(std::int64_t selected, std::int64_t limit) {
    return fillRow(rows::fileSelectionCountExceeded, {selected, limit});
}

std::string Strings::fileSelectionSizeExceeded(std::int64_t mebibytes) {
    return fillRow(rows::fileSelectionSizeExceeded, {mebibytes});
}

std::string Strings::fileSentDetail(const std::string& byteText) {
    return fillRow(rows::fileSentDetail, {byteText});
}

std::string Strings::fileReceivedDetail(const std::string& byteText) {
    return fillRow(rows::fileReceivedDetail, {byteText});
}

std::string Strings::fileReceivedSummary(std::int64_t count, const std::string& byteText) {
    return fillRow(rows::fileReceivedSummary, {count, byteText});
}

std::string Strings::fileSavedLocation(const std::string& path) {
    return fillRow(rows::fileSavedLocation, {path});
}

std::string Strings::fileCustomFolderUnavailable(const std::string& path) {
    return fillRow(rows::fileCustomFolderUnavailable, {path});
}

std::string Strings::windowReturnMoved(std::int64_t count) {
    return fillRow(count == 1 ? rows::windowReturnMovedOne : rows::windowReturnMoved, {count});
}

std::string Strings::windowReturnPartial(std::int64_t moved, std::int64_t failed) {
    return fillRow(moved == 1 ? rows::windowReturnPartialOne : rows::windowReturnPartial, {moved, failed});
}

std::string Strings::livenessUpdating(const std::string& rate, const std::string& width,
                                         const std::string& height) {
    return fillRow(rows::livenessUpdating, {rate, width, height});
}

std::string Strings::livenessStalled(const std::string& seconds) {
    return fillRow(rows::livenessStalled, {seconds});
}

std::string Strings::screenNextShareMirror(std::int64_t rate) {
    return fillRow(rows::screenNextShareMirror, {rate});
}

std::string Strings::screenNextShareExtend(const std::string& resolution, std::int64_t rate) {
    return fillRow(rows::screenNextShareExtend, {resolution, rate});
}

std::string Strings::deviceAvailableDetail(const std::string& platform) {
    return fillRow(rows::deviceAvailableDetail, {platform});
}

std::string Strings::fileSelectionRequestFailed() {
    return lookup(homePlaceOfUseText::fileRequestFailed.key, homePlaceOfUseText::fileRequestFailed.english);
}

std::string Strings::fullscreenViewerAccessibility(const std::string& name) {
    return fillRow(rows::fullscreenViewerAccessibility, {name});
}

std::string Strings::fullscreenViewerChip(const std::string& name) {
    return fillRow(rows::fullscreenViewerChip, {name});
}

std::string Strings::supportScreenshotCount(std::int64_t count, std::int64_t limit) {
    return fillRow(rows::supportScreenshotCount, {count, limit});
}

std::string Strings::supportReportHeading(const std::string& label) {
    return fillRow(rows::supportReportHeading, {label});
}

std::string Strings::fileReceivePromptTitle(std::int64_t count) {
    return fillRow(count == 1 ? rows::fileReceivePromptTitleOne : rows::fileReceivePromptTitle, {count});
}

std::string Strings::fileWaitingReceiveTitle(std::int64_t count) {
    return fillRow(count == 1 ? rows::fileWaitingReceiveTitleOne : rows::fileWaitingReceiveTitle, {count});
}

std::string Strings::supportWillAttach(std::int64_t count) {
    return fillRow(count == 1 ? rows::supportWillAttachOne : rows::supportWillAttach, {count});
}

std::string Strings::supportUploadProgress(std::int64_t uploaded, std::int64_t total) {
    return fillRow(total == 1 ? rows::supportUploadProgressOne : rows::supportUploadProgress,
                   {uploaded, total});
}

std::string Strings::askCameraTitle(const std::string& name, CameraSourceKind kind) {
    return fillRow(kind == CameraSourceKind::screen ? rows::askCameraTitleScreen : rows::askCameraTitleCamera,
                   {name});
}

std::string Strings::cameraAllow(CameraSourceKind kind) {
    return lookupRow(kind == CameraSourceKind::screen ? rows::cameraAllowScreen : rows::cameraAllowCamera);
}

std::optional<std::string> Strings::placementSuffix(ScreenRelativePlacement placement) {
    switch (placement) {
    case ScreenRelativePlacement::left:
        return lookupRow(rows::placementSuffixLeft);
    case ScreenRelativePlacement::right:
        return lookupRow(rows::placementSuffixRight);
    case ScreenRelativePlacement::above:
        return lookupRow(rows::placementSuffixAbove);
    case ScreenRelativePlacement::below:
        return lookupRow(rows::placementSuffixBelow);
    case ScreenRelativePlacement::overlap:
        return lookupRow(rows::placementSuffixOverlap);
    case ScreenRelativePlacement::unknown:
        break;
    }
    return std::nullopt;
}

std::string Strings::noticeTerminationCleanupFailed(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const TerminationCleanupFailure*>(&error)) {
        if (failure->signatureFailed && !failure->screenFailed) {
            return lookupRow(rows::noticeTerminationCleanupFailedSignature);
        }
        if (failure->screenFailed && !failure->signatureFailed) {
            return lookupRow(rows::noticeTerminationCleanupFailedStreamCleanup);
        }
    } else if (const auto* display = dynamic_cast<const VirtualDisplayExperimentalError*>(&error)) {
        if (display->kind == VirtualDisplayExperimentalError::Case::displayDidNotDisappear) {
            return lookupRow(rows::noticeTerminationCleanupFailedDisplayStillPresent);
        }
    } else if (const auto* host = dynamic_cast<const VirtualDisplayStreamHostError*>(&error)) {
        if (host->kind == VirtualDisplayStreamHostError::Case::cleanupFailed) {
            return lookupRow(rows::noticeTerminationCleanupFailedStreamCleanup);
        }
    }
    return lookupRow(rows::noticeTerminationCleanupFailed);
}

std::string Strings::supportSuggestionSummary(std::string_view trigger, const std::string& fallback) {
    if (trigger == "fatal_error") {
        return lookupRow(rows::supportSuggestionFatal);
    }
    if (trigger == "integrity_failure") {
        return lookupRow(rows::supportSuggestionIntegrity);
    }
    if (trigger == "repeated_failure") {
        return lookupRow(rows::supportSuggestionRepeated);
    }
    return fallback;
}

} // namespace quandrel
