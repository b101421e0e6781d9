#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"

#include "BuildFacts.hpp"

#include <array>

namespace quandrel {
namespace {

#define QUANDREL_TEXT(p, k, e) MacTextRow{MacTextRowKind::text, #p, 0, k, e},
#define QUANDREL_TEXT_PORTAL(p, k, e) MacTextRow{MacTextRowKind::portal, #p, 0, k, e},
#define QUANDREL_TEXT_REPLACED(p, k, e) MacTextRow{MacTextRowKind::replaced, #p, 0, k, e},
#define QUANDREL_TEXT_LIST(p, n, k, e) MacTextRow{MacTextRowKind::listElement, #p, n, k, e},
#define QUANDREL_TEXT_FORMAT(p, k, e) MacTextRow{MacTextRowKind::format, #p, 0, k, e},
#define QUANDREL_TEXT_CHOICE(p, k, e) MacTextRow{MacTextRowKind::choice, #p, 0, k, e},
constexpr MacTextRow rows[] = {
#include "QuandrelMacApp/Text/MacStrings+Rows.inc"
};
#undef QUANDREL_TEXT
#undef QUANDREL_TEXT_PORTAL
#undef QUANDREL_TEXT_REPLACED
#undef QUANDREL_TEXT_LIST
#undef QUANDREL_TEXT_FORMAT
#undef QUANDREL_TEXT_CHOICE

#define QUANDREL_SUPPORT_TEXT(k, e) MacSupportTextRow{k, e},
constexpr MacSupportTextRow supportRows[] = {
#include "QuandrelMacApp/Text/MacSupportReportingText+Rows.inc"
};
#undef QUANDREL_SUPPORT_TEXT

} // namespace

std::span<const MacTextRow> macStringsCatalogue() {
    return rows;
}

std::span<const MacSupportTextRow> macSupportReportingTextCatalogue() {
    return supportRows;
}

std::span<const MacSupportTextRow> macSupportPlaceOfUseTextCatalogue() {
    using namespace supportPlaceOfUseText;
    static constexpr MacSupportTextRow placeOfUseRows[] = {
        requiredFields,       captureFailed,  captureUnavailable, pngFailed,
        readScreenshotFailed, usage,          usageReserved,      creatingReport,
        addTooLarge,          reviewTooLarge, zipReport};
    return placeOfUseRows;
}

std::span<const MacSupportTextRow> macHomePlaceOfUseTextCatalogue() {
    using namespace homePlaceOfUseText;
    static constexpr MacSupportTextRow placeOfUseRows[] = {waitingHostAllow, imageSize, fileWarningTitle,
                                                           fileChooseAgain, fileRequestFailed,
                                                           viewingPeer, peerConnected,
                                                           screenDetailActiveFormat};
    return placeOfUseRows;
}

std::span<const MacSupportTextRow> macSettingsPlaceOfUseTextCatalogue() {
    static constexpr MacSupportTextRow rows[] = {settingsPlaceOfUseText::deviceID};
    return rows;
}

std::span<const MacSupportTextRow> macFirstRunPlaceOfUseTextCatalogue() {
    static constexpr MacSupportTextRow rows[] = {firstRunPlaceOfUseText::sampleCode};
    return rows;
}

} // namespace quandrel
