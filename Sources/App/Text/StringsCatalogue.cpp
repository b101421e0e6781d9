#include "App/Text/StringsCatalogue.hpp"

#include "BuildFacts.hpp"

#include <array>

namespace quandrel {
namespace {

#define QUANDREL_TEXT(p, k, e) TextRow{TextRowKind::text, #p, 0, k, e},
#define QUANDREL_TEXT_PORTAL(p, k, e) TextRow{TextRowKind::portal, #p, 0, k, e},
#define QUANDREL_TEXT_REPLACED(p, k, e) TextRow{TextRowKind::replaced, #p, 0, k, e},
#define QUANDREL_TEXT_LIST(p, n, k, e) TextRow{TextRowKind::listElement, #p, n, k, e},
#define QUANDREL_TEXT_FORMAT(p, k, e) TextRow{TextRowKind::format, #p, 0, k, e},
#define QUANDREL_TEXT_CHOICE(p, k, e) TextRow{TextRowKind::choice, #p, 0, k, e},
constexpr TextRow rows[] = {
#include "App/Text/Strings+Rows.inc"
};
#undef QUANDREL_TEXT
#undef QUANDREL_TEXT_PORTAL
#undef QUANDREL_TEXT_REPLACED
#undef QUANDREL_TEXT_LIST
#undef QUANDREL_TEXT_FORMAT
#undef QUANDREL_TEXT_CHOICE

#define QUANDREL_SUPPORT_TEXT(k, e) SupportTextRow{k, e},
constexpr SupportTextRow supportRows[] = {
#include "App/Text/SupportReportingText+Rows.inc"
};
#undef QUANDREL_SUPPORT_TEXT

} // namespace

std::span<const TextRow> stringsCatalogue() {
    return rows;
}

std::span<const SupportTextRow> supportReportingTextCatalogue() {
    return supportRows;
}

std::span<const SupportTextRow> supportPlaceOfUseTextCatalogue() {
    using namespace supportPlaceOfUseText;
    static constexpr SupportTextRow placeOfUseRows[] = {
        requiredFields,       captureFailed,  captureUnavailable, pngFailed,
        readScreenshotFailed, usage,          usageReserved,      creatingReport,
        addTooLarge,          reviewTooLarge, zipReport};
    return placeOfUseRows;
}

std::span<const SupportTextRow> homePlaceOfUseTextCatalogue() {
    using namespace homePlaceOfUseText;
    static constexpr SupportTextRow placeOfUseRows[] = {waitingHostAllow, imageSize, fileWarningTitle,
                                                           fileChooseAgain, fileRequestFailed,
                                                           viewingPeer, peerConnected,
                                                           screenDetailActiveFormat};
    return placeOfUseRows;
}

std::span<const SupportTextRow> settingsPlaceOfUseTextCatalogue() {
    static constexpr SupportTextRow rows[] = {settingsPlaceOfUseText::deviceID};
    return rows;
}

std::span<const SupportTextRow> firstRunPlaceOfUseTextCatalogue() {
    static constexpr SupportTextRow rows[] = {firstRunPlaceOfUseText::sampleCode};
    return rows;
}

} // namespace quandrel
