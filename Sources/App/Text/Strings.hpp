#pragma once

// The interface texts of the application: one fixed text per row of
// Strings+Rows.inc, looked up once per process in the translation table the
// process chose (English when it has none), and the functions that fill formats
// or choose between rows, which look up on every call. Any thread may read.

#include "Platform/Text/Format.hpp"
#include "Core/Camera/WorkspaceCameraFrames.hpp"
#include "Core/Protocol/ScreenTopology.hpp"

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct SupportTextRow;

class Strings {
public:
    Strings() = delete;

#define QUANDREL_TEXT(p, k, e) static const std::string& p();
#define QUANDREL_TEXT_PORTAL(p, k, e) static const std::string& p();
#define QUANDREL_TEXT_REPLACED(p, k, e) static const std::string& p();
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

    // Fixed lists, each element under its own key.
    static const std::vector<std::string>& firstRunConsentSent();
    static const std::vector<std::string>& firstRunConsentNever();

    // Formatted texts: the format is looked up on every call.
    static std::string askIncomingTitle(const std::string& name);
    static std::string askControlTitle(const std::string& name);
    static std::string resultRemoteEndedTitle(const std::string& name);
    static std::string resultPeerQuitTitle(const std::string& name);
    static std::string resultPeerClosedTitle(const std::string& name);
    static std::string resultConnectionLostTitle(const std::string& name);
    static std::string outcomeHostUnreachableTitle(const std::string& name);
    static std::string outcomeBusyHostWords(const std::string& words);
    static std::string connectedJourneyConflict(const std::string& peer, const std::string& preparedTask,
                                                const std::string& requestedTask);
    static std::string incomingJourneyConflict(const std::string& preparedTask,
                                               const std::string& requestedTask);
    static std::string pairingCodeAccessibility(const std::string& code);
    static std::string askConfirmEyebrow(const std::string& name);
    static std::string askEndTitle(const std::string& name);
    static std::string waitingForPeer(const std::string& name);
    static std::string pairingWantsToConnect(const std::string& name);
    static std::string noticeConnectFailed(const std::string& deviceName);
    static std::string settingsRemoveConfirmAction(const std::string& name);
    static std::string firstRunProgress(std::int64_t step, std::int64_t count);
    static std::string firstRunConsentLegal();
    static std::string firstRunConsentDeletedBody();
    static std::string outcomeHeldBackDetail(std::int64_t seconds);
    static std::string fileSelectionLimit(std::int64_t files, std::int64_t mebibytes);
    static std::string fileSelectionCountExceeded(std::int64_t selected, std::int64_t limit);
    static std::string fileSelectionSizeExceeded(std::int64_t mebibytes);
    static std::string fileSentDetail(const std::string& byteText);
    static std::string fileReceivedDetail(const std::string& byteText);
    static std::string fileReceivedSummary(std::int64_t count, const std::string& byteText);
    static std::string fileSavedLocation(const std::string& path);
    static std::string fileCustomFolderUnavailable(const std::string& path);
    static std::string windowReturnMoved(std::int64_t count);
    static std::string windowReturnPartial(std::int64_t moved, std::int64_t failed);
    static std::string livenessUpdating(const std::string& rate, const std::string& width,
                                        const std::string& height);
    static std::string livenessStalled(const std::string& seconds);
    static std::string screenNextShareMirror(std::int64_t rate);
    static std::string screenNextShareExtend(const std::string& resolution, std::int64_t rate);
    static std::string deviceAvailableDetail(const std::string& platform);
    // The file request's failure (the row homePlaceOfUseText::fileRequestFailed).
    static std::string fileSelectionRequestFailed();
    static std::string fullscreenViewerAccessibility(const std::string& name);
    static std::string fullscreenViewerChip(const std::string& name);
    static std::string supportScreenshotCount(std::int64_t count, std::int64_t limit);
    static std::string supportReportHeading(const std::string& label);

    // Plural texts: a count of exactly 1 takes the ".One" key, every other count the other.
    static std::string fileReceivePromptTitle(std::int64_t count);
    static std::string fileWaitingReceiveTitle(std::int64_t count);
    static std::string supportWillAttach(std::int64_t count);
    static std::string supportUploadProgress(std::int64_t uploaded, std::int64_t total);

    // Texts chosen by a case.
    static std::string askCameraTitle(const std::string& name, CameraSourceKind kind);
    static std::string cameraAllow(CameraSourceKind kind);
    static std::optional<std::string> placementSuffix(ScreenRelativePlacement placement);
    static std::string noticeTerminationCleanupFailed(const std::exception& error);
    static std::string supportSuggestionSummary(std::string_view trigger, const std::string& fallback);

    // A place-of-use row of StringsCatalogue.hpp, translated (and filled): how
    // code outside Text/ reads a row it names, so that its text stays a row there.
    static std::string text(const SupportTextRow& row);
    static std::string text(const SupportTextRow& row,
                            std::initializer_list<platform::FormatArgument> arguments);

    // The translation of `key`, or `defaultText` when the table has none.
    static std::string lookup(std::string_view key, std::string_view defaultText);

    // The translation of `key` filled with the arguments when its placeholders
    // equal `englishFormat`'s; otherwise the English format filled.
    static std::string fill(std::string_view key, std::string_view englishFormat,
                            std::span<const platform::FormatArgument> arguments);
    static std::string fill(std::string_view key, std::string_view englishFormat,
                            std::initializer_list<platform::FormatArgument> arguments);

    // The format row (QUANDREL_TEXT_FORMAT) of `key`, filled: a format a feature adds
    // as a row needs no accessor of its own. A key that names no format row is a
    // programming error (std::invalid_argument).
    static std::string format(std::string_view key,
                              std::initializer_list<platform::FormatArgument> arguments);

    // A text kept as looked up (QUANDREL_TEXT_REPLACED) with every "%@" replaced
    // by `value` in one pass; the inserted text is never read again.
    static std::string replacingMarkers(const std::string& text, const std::string& value);

    // Makes support-report code resolve its texts through `lookup`.
    static void installSupportReportingText();
};

} // namespace quandrel
