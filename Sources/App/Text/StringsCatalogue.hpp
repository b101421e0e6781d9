#pragma once

// The rows of the interface text table as data, for the key list and checks.

#include <span>
#include <string_view>

namespace quandrel {

// replaced: a fixed text kept with its "%@", which is replaced as plain text where shown.
enum class TextRowKind { text, portal, replaced, listElement, format, choice };

struct TextRow {
    TextRowKind kind = TextRowKind::text;
    std::string_view property; // constant or function (selector ids for formats and choices)
    int element = 0;           // 1-based position in its list; 0 for other kinds
    std::string_view key;
    std::string_view english;
};

struct SupportTextRow {
    std::string_view key;
    std::string_view english;
};

// Texts looked up where they are used (Strings::lookup or fill), in no table
// above: the support report window's.
namespace supportPlaceOfUseText {
inline constexpr SupportTextRow requiredFields{"Support.RequiredFieldsError",
                                                  "Enter a summary and what happened."};
inline constexpr SupportTextRow captureFailed{"Support.CaptureFailed",
                                                 "The app window could not be captured."};
inline constexpr SupportTextRow captureUnavailable{"Support.CaptureUnavailable",
                                                      "No app window is available to capture."};
inline constexpr SupportTextRow pngFailed{"Support.PNGFailed", "A PNG screenshot could not be created."};
inline constexpr SupportTextRow readScreenshotFailed{"Support.ReadScreenshotFailed",
                                                        "The selected screenshot could not be read."};
inline constexpr SupportTextRow usage{"Support.Upload.Usage",
                                         "Images %@ MiB; diagnostics %@ MiB. Total %@ / 20 MiB."};
inline constexpr SupportTextRow usageReserved{
    "Support.Upload.UsageReserved",
    "Images %@ MiB; diagnostics reserve %@ MiB. Budget %@ / 20 MiB. Review calculates the actual ZIP size."};
inline constexpr SupportTextRow creatingReport{"Support.Upload.CreatingReport", "Creating your report…"};
// One key, two sentences: adding an image, and a review over the budget.
inline constexpr SupportTextRow addTooLarge{"Support.Upload.AddTooLarge",
                                               "This image exceeds the attachment budget. Remove an image or "
                                               "review to calculate the actual diagnostic size."};
inline constexpr SupportTextRow reviewTooLarge{
    "Support.Upload.AddTooLarge", "Attachments exceed 20 MiB. Remove an image and review again."};
// The review step's size line: the byte count, then the report identifier.
inline constexpr SupportTextRow zipReport{"Support.ZipReport", "ZIP size: %@ · Report ID: %@"};
} // namespace supportPlaceOfUseText

// The place-of-use texts above, in that order.
std::span<const SupportTextRow> supportPlaceOfUseTextCatalogue();

// Texts the main window's sheets look up where they are used.
namespace homePlaceOfUseText {
inline constexpr SupportTextRow waitingHostAllow{"Pairing.WaitingHostAllow",
                                                    "%@ · waiting for the other computer to allow"};
// The key is the format itself.
inline constexpr SupportTextRow imageSize{"%lld × %lld", "%lld × %lld"};
inline constexpr SupportTextRow fileWarningTitle{"File.Selection.WarningTitle", "Files were not sent"};
inline constexpr SupportTextRow fileChooseAgain{"File.Selection.ChooseAgain", "Choose files again"};
inline constexpr SupportTextRow fileRequestFailed{
    "File.Selection.RequestFailed", "Could not send the file request. Check the connection, then try again."};
// The client workspace page's title, with the peer's name.
inline constexpr SupportTextRow viewingPeer{"Workspace.ViewingPeer", "Viewing %@"};
inline constexpr SupportTextRow peerConnected{"Workspace.PeerConnected", "%@ connected"};
// The share card's summary of a running share: mode, rate, placement, the next-share note.
inline constexpr SupportTextRow screenDetailActiveFormat{"Workspace.ScreenDetail.ActiveFormat",
                                                            "%1$@ · %2$@ FPS%3$@. %4$@"};
} // namespace homePlaceOfUseText

// The home's place-of-use texts above, in that order.
std::span<const SupportTextRow> homePlaceOfUseTextCatalogue();

// Texts the settings window looks up where it uses them.
namespace settingsPlaceOfUseText {
// A paired device's identifier, shortened to its last characters.
inline constexpr SupportTextRow deviceID{"Settings.DeviceID", "Device ID \u2026%@"};
} // namespace settingsPlaceOfUseText

std::span<const SupportTextRow> settingsPlaceOfUseTextCatalogue();

// Texts the first-run pages look up where they are used, in no table above.
namespace firstRunPlaceOfUseText {
// The pairing diagram's sample code, its own key so a translation can replace it.
inline constexpr SupportTextRow sampleCode{"615 903", "615 903"};
} // namespace firstRunPlaceOfUseText

// The first-run place-of-use texts above, in that order.
std::span<const SupportTextRow> firstRunPlaceOfUseTextCatalogue();

// Every row of Strings, in declaration order.
std::span<const TextRow> stringsCatalogue();

// The texts support-report code resolves through SupportReportingText.
std::span<const SupportTextRow> supportReportingTextCatalogue();

} // namespace quandrel
