#include "QuandrelMacApp/Text/MacStrings.hpp"

#include "QuandrelApple/Display/MacVirtualDisplayExperimentalProvider.hpp"
#include "QuandrelApple/Display/MacVirtualDisplayStreamHost.hpp"
#include "QuandrelApple/Support/MacSupportReportingText.hpp"
#include "QuandrelMacApp/Text/MacLocalizationBundle.hpp"
#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"
#include "QuandrelMacUnified/Workspace/MacTerminationCleanupFailure.hpp"
#include "QuandrelMacUnified/Product/MacDeploymentProfile.hpp"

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
#include "QuandrelMacApp/Text/MacStrings+Rows.inc"
#undef QUANDREL_TEXT
#undef QUANDREL_TEXT_PORTAL
#undef QUANDREL_TEXT_REPLACED
#undef QUANDREL_TEXT_LIST
#undef QUANDREL_TEXT_FORMAT
#undef QUANDREL_TEXT_CHOICE
} // namespace rows

std::string fillRow(const Row& row, std::initializer_list<platform::FormatArgument> arguments) {
    return MacStrings::fill(row.key, row.english, arguments);
}

std::string lookupRow(const Row& row) {
    return MacStrings::lookup(row.key, row.english);
}

std::vector<std::string> listOf(std::string_view property) {
    std::vector<const MacTextRow*> elements;
    for (const MacTextRow& row : macStringsCatalogue()) {
        if (row.kind == MacTextRowKind::listElement && row.property == property) {
            elements.push_back(&row);
        }
    }
    std::sort(elements.begin(), elements.end(),
              [](const MacTextRow* a, const MacTextRow* b) { return a->element < b->element; });
    std::vector<std::string> texts;
    for (const MacTextRow* row : elements) {
        texts.push_back(MacStrings::lookup(row->key, row->english));
    }
    return texts;
}

} // namespace

std::string MacStrings::lookup(std::string_view key, std::string_view defaultText) {
    if (const std::string* translated = MacLocalizationBundle::shared().find(key)) {
        return *translated;
    }
    return std::string(defaultText);
}

std::string MacStrings::fill(std::string_view key, std::string_view englishFormat,
                             std::span<const platform::FormatArgument> arguments) {
    return platform::fillTranslatedFormat(lookup(key, englishFormat), englishFormat, arguments);
}

std::string MacStrings::text(const MacSupportTextRow& row) {
    return lookup(row.key, row.english);
}

std::string MacStrings::text(const MacSupportTextRow& row,
                             std::initializer_list<platform::FormatArgument> arguments) {
    return fill(row.key, row.english, arguments);
}

std::string MacStrings::fill(std::string_view key, std::string_view englishFormat,
                             std::initializer_list<platform::FormatArgument> arguments) {
    return fill(key, englishFormat,
                std::span<const platform::FormatArgument>(arguments.begin(), arguments.size()));
}

std::string MacStrings::format(std::string_view key,
                               std::initializer_list<platform::FormatArgument> arguments) {
    const auto rows = macStringsCatalogue();
    const auto row = std::find_if(rows.begin(), rows.end(), [key](const MacTextRow& each) {
        return each.kind == MacTextRowKind::format && each.key == key;
    });
    if (row == rows.end()) {
        throw std::invalid_argument("no format row has the key " + std::string(key));
    }
    return fill(row->key, row->english, arguments);
}

void MacStrings::installSupportReportingText() {
    MacSupportReportingText::install(
        [](const std::string& key, const std::string& defaultText) { return lookup(key, defaultText); });
}

// Fixed texts: each looked up once, on first read, and kept.
#define QUANDREL_TEXT(p, k, e)                                                                               \
    const std::string& MacStrings::p() {                                                                     \
        static const std::string value = lookup(k, e);                                                       \
        return value;                                                                                        \
    }
#define QUANDREL_TEXT_PORTAL(p, k, e)                                                                        \
    const std::string& MacStrings::p() {                                                                     \
        static const std::string value = fill(k, e, {std::string(MacDeploymentProfile::portalOrigin)});      \
        return value;                                                                                        \
    }
std::string MacStrings::replacingMarkers(const std::string& text, const std::string& value) {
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
#include "QuandrelMacApp/Text/MacStrings+Rows.inc"
#undef QUANDREL_TEXT
#undef QUANDREL_TEXT_PORTAL
#undef QUANDREL_TEXT_REPLACED
#undef QUANDREL_TEXT_LIST
#undef QUANDREL_TEXT_FORMAT
#undef QUANDREL_TEXT_CHOICE

const std::vector<std::string>& MacStrings::firstRunConsentSent() {
    static const std::vector<std::string> value = listOf("firstRunConsentSent");
    return value;
}

const std::vector<std::string>& MacStrings::firstRunConsentNever() {
    static const std::vector<std::string> value = listOf("firstRunConsentNever");
    return value;
}

std::string MacStrings::askIncomingTitle(const std::string& name) {
    return fillRow(rows::askIncomingTitle, {name});
}

std::string MacStrings::askControlTitle(const std::string& name) {
    return fillRow(rows::askControlTitle, {name});
}

std::string MacStrings::resultRemoteEndedTitle(const std::string& name) {
    return fillRow(rows::resultRemoteEndedTitle, {name});
}

std::string MacStrings::resultPeerQuitTitle(const std::string& name) {
    return fillRow(rows::resultPeerQuitTitle, {name});
}

std::string MacStrings::resultPeerClosedTitle(const std::string& name) {
    return fillRow(rows::resultPeerClosedTitle, {name});
}

std::string MacStrings::resultConnectionLostTitle(const std::string& name) {
    return fillRow(rows::resultConnectionLostTitle, {name});
}

std::string MacStrings::outcomeHostUnreachableTitle(const std::string& name) {
    return fillRow(rows::outcomeHostUnreachableTitle, {name});
}

std::string MacStrings::outcomeBusyHostWords(const std::string& words) {
    return fillRow(rows::outcomeBusyHostWords, {words});
}

std::string MacStrings::connectedJourneyConflict(const std::string& peer, const std::string& preparedTask,
                                                 const std::string& requestedTask) {
    return fillRow(rows::connectedJourneyConflict,
                   {preparedTask, peer, requestedTask, requestedTask, preparedTask});
}

std::string MacStrings::incomingJourneyConflict(const std::string& preparedTask,
                                                const std::string& requestedTask) {
    return fillRow(rows::incomingJourneyConflict, {preparedTask, requestedTask});
}

std::string MacStrings::pairingCodeAccessibility(const std::string& code) {
    return fillRow(rows::pairingCodeAccessibility, {code});
}

std::string MacStrings::askConfirmEyebrow(const std::string& name) {
    return fillRow(rows::askConfirmEyebrow, {name});
}

std::string MacStrings::askEndTitle(const std::string& name) {
    return fillRow(rows::askEndTitle, {name});
}

std::string MacStrings::waitingForPeer(const std::string& name) {
    return fillRow(rows::waitingForPeer, {name});
}

std::string MacStrings::pairingWantsToConnect(const std::string& name) {
    return fillRow(rows::pairingWantsToConnect, {name});
}

std::string MacStrings::noticeConnectFailed(const std::string& deviceName) {
    return fillRow(rows::noticeConnectFailed, {deviceName});
}

std::string MacStrings::settingsRemoveConfirmAction(const std::string& name) {
    return fillRow(rows::settingsRemoveConfirmAction, {name});
}

std::string MacStrings::firstRunProgress(std::int64_t step, std::int64_t count) {
    return fillRow(rows::firstRunProgress, {step, count});
}

std::string MacStrings::firstRunConsentLegal() {
    // The markers are looked up again on every read, like the format.
    const auto find = [](std::string_view property) {
        for (const MacTextRow& row : macStringsCatalogue()) {
            if (row.property == property) {
                return lookup(row.key, row.english);
            }
        }
        return std::string();
    };
    return fillRow(rows::firstRunConsentLegal,
                   {find("privacyPlaceholderEntity"), find("privacyPlaceholderRetention")});
}

std::string MacStrings::firstRunConsentDeletedBody() {
    for (const MacTextRow& row : macStringsCatalogue()) {
        if (row.property == "privacyPlaceholderEmail") {
            return fillRow(rows::firstRunConsentDeletedBody, {lookup(row.key, row.english)});
        }
    }
    return std::string(rows::firstRunConsentDeletedBody.english);
}

std::string MacStrings::outcomeHeldBackDetail(std::int64_t seconds) {
    return fillRow(seconds == 1 ? rows::outcomeHeldBackDetailOne : rows::outcomeHeldBackDetail, {seconds});
}

std::string MacStrings::fileSelectionLimit(std::int64_t files, std::int64_t mebibytes) {
    return fillRow(rows::fileSelectionLimit, {files, mebibytes});
}

std::string MacStrings::fileSelectionCountExceeded(std::int64_t selected, std::int64_t limit) {
    return fillRow(rows::fileSelectionCountExceeded, {selected, limit});
}

std::string MacStrings::fileSelectionSizeExceeded(std::int64_t mebibytes) {
    return fillRow(rows::fileSelectionSizeExceeded, {mebibytes});
}

std::string MacStrings::fileSentDetail(const std::string& byteText) {
    return fillRow(rows::fileSentDetail, {byteText});
}

std::string MacStrings::fileReceivedDetail(const std::string& byteText) {
    return fillRow(rows::fileReceivedDetail, {byteText});
}

std::string MacStrings::fileReceivedSummary(std::int64_t count, const std::string& byteText) {
    return fillRow(rows::fileReceivedSummary, {count, byteText});
}

std::string MacStrings::fileSavedLocation(const std::string& path) {
    return fillRow(rows::fileSavedLocation, {path});
}

std::string MacStrings::fileCustomFolderUnavailable(const std::string& path) {
    return fillRow(rows::fileCustomFolderUnavailable, {path});
}

std::string MacStrings::windowReturnMoved(std::int64_t count) {
    return fillRow(count == 1 ? rows::windowReturnMovedOne : rows::windowReturnMoved, {count});
}

std::string MacStrings::windowReturnPartial(std::int64_t moved, std::int64_t failed) {
    return fillRow(moved == 1 ? rows::windowReturnPartialOne : rows::windowReturnPartial, {moved, failed});
}

std::string MacStrings::livenessUpdating(const std::string& rate, const std::string& width,
                                         const std::string& height) {
    return fillRow(rows::livenessUpdating, {rate, width, height});
}

std::string MacStrings::livenessStalled(const std::string& seconds) {
    return fillRow(rows::livenessStalled, {seconds});
}

std::string MacStrings::screenNextShareMirror(std::int64_t rate) {
    return fillRow(rows::screenNextShareMirror, {rate});
}

std::string MacStrings::screenNextShareExtend(const std::string& resolution, std::int64_t rate) {
    return fillRow(rows::screenNextShareExtend, {resolution, rate});
}

std::string MacStrings::deviceAvailableDetail(const std::string& platform) {
    return fillRow(rows::deviceAvailableDetail, {platform});
}

std::string MacStrings::fileSelectionRequestFailed() {
    return lookup(homePlaceOfUseText::fileRequestFailed.key, homePlaceOfUseText::fileRequestFailed.english);
}

std::string MacStrings::fullscreenViewerAccessibility(const std::string& name) {
    return fillRow(rows::fullscreenViewerAccessibility, {name});
}

std::string MacStrings::fullscreenViewerChip(const std::string& name) {
    return fillRow(rows::fullscreenViewerChip, {name});
}

std::string MacStrings::supportScreenshotCount(std::int64_t count, std::int64_t limit) {
    return fillRow(rows::supportScreenshotCount, {count, limit});
}

std::string MacStrings::supportReportHeading(const std::string& label) {
    return fillRow(rows::supportReportHeading, {label});
}

std::string MacStrings::fileReceivePromptTitle(std::int64_t count) {
    return fillRow(count == 1 ? rows::fileReceivePromptTitleOne : rows::fileReceivePromptTitle, {count});
}

std::string MacStrings::fileWaitingReceiveTitle(std::int64_t count) {
    return fillRow(count == 1 ? rows::fileWaitingReceiveTitleOne : rows::fileWaitingReceiveTitle, {count});
}

std::string MacStrings::supportWillAttach(std::int64_t count) {
    return fillRow(count == 1 ? rows::supportWillAttachOne : rows::supportWillAttach, {count});
}

std::string MacStrings::supportUploadProgress(std::int64_t uploaded, std::int64_t total) {
    return fillRow(total == 1 ? rows::supportUploadProgressOne : rows::supportUploadProgress,
                   {uploaded, total});
}

std::string MacStrings::askCameraTitle(const std::string& name, CameraSourceKind kind) {
    return fillRow(kind == CameraSourceKind::screen ? rows::askCameraTitleScreen : rows::askCameraTitleCamera,
                   {name});
}

std::string MacStrings::cameraAllow(CameraSourceKind kind) {
    return lookupRow(kind == CameraSourceKind::screen ? rows::cameraAllowScreen : rows::cameraAllowCamera);
}

std::optional<std::string> MacStrings::placementSuffix(AppleScreenRelativePlacement placement) {
    switch (placement) {
    case AppleScreenRelativePlacement::left:
        return lookupRow(rows::placementSuffixLeft);
    case AppleScreenRelativePlacement::right:
        return lookupRow(rows::placementSuffixRight);
    case AppleScreenRelativePlacement::above:
        return lookupRow(rows::placementSuffixAbove);
    case AppleScreenRelativePlacement::below:
        return lookupRow(rows::placementSuffixBelow);
    case AppleScreenRelativePlacement::overlap:
        return lookupRow(rows::placementSuffixOverlap);
    case AppleScreenRelativePlacement::unknown:
        break;
    }
    return std::nullopt;
}

std::string MacStrings::noticeTerminationCleanupFailed(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const MacTerminationCleanupFailure*>(&error)) {
        if (failure->signatureFailed && !failure->screenFailed) {
            return lookupRow(rows::noticeTerminationCleanupFailedSignature);
        }
        if (failure->screenFailed && !failure->signatureFailed) {
            return lookupRow(rows::noticeTerminationCleanupFailedStreamCleanup);
        }
    } else if (const auto* display = dynamic_cast<const MacVirtualDisplayExperimentalError*>(&error)) {
        if (display->kind == MacVirtualDisplayExperimentalError::Case::displayDidNotDisappear) {
            return lookupRow(rows::noticeTerminationCleanupFailedDisplayStillPresent);
        }
    } else if (const auto* host = dynamic_cast<const MacVirtualDisplayStreamHostError*>(&error)) {
        if (host->kind == MacVirtualDisplayStreamHostError::Case::cleanupFailed) {
            return lookupRow(rows::noticeTerminationCleanupFailedStreamCleanup);
        }
    }
    return lookupRow(rows::noticeTerminationCleanupFailed);
}

std::string MacStrings::supportSuggestionSummary(std::string_view trigger, const std::string& fallback) {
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
