#pragma once

// The rows of the interface text table as data, for the key list and checks.

#include <span>
#include <string_view>

namespace quandrel {

// replaced: a fixed text kept with its "%@", which is replaced as plain text where shown.
enum class MacTextRowKind { text, portal, replaced, listElement, format, choice };

struct MacTextRow {
    MacTextRowKind kind = MacTextRowKind::text;
    std::string_view property; // constant or function (selector ids for formats and choices)
    int element = 0;           // 1-based position in its list; 0 for other kinds
    std::string_view key;
    std::string_view english;
};

struct MacSupportTextRow {
    std::string_view key;
    std::string_view english;
};

// Texts looked up where they are used (MacStrings::lookup or fill), in no table
// above: the support report window's.
namespace supportPlaceOfUseText {
inline constexpr MacSupportTextRow requiredFields{"Support.RequiredFieldsError",
                                                  "Enter a summary and what happened."};
inline constexpr MacSupportTextRow captureFailed{"Support.CaptureFailed",
                                                 "The app window could not be captured."};
inline constexpr MacSupportTextRow captureUnavailable{"Support.CaptureUnavailable",
                                                      "No app window is available to capture."};
inline constexpr MacSupportTextRow pngFailed{"Support.PNGFailed", "A PNG screenshot could not be created."};
inline constexpr MacSupportTextRow readScreenshotFailed{"Support.ReadScreenshotFailed",
                                                        "The selected screenshot could not be read."};
inline constexpr MacSupportTextRow usage{"Support.Upload.Usage",
                                         "Images %@ MiB; diagnostics %@ MiB. Total %@ / 20 MiB."};
inline constexpr MacSupportTextRow usageReserved{
    "Support.Upload.UsageReserved",
    "Images %@ MiB; diagnostics reserve %@ MiB. Budget %@ / 20 MiB. Review calculates the actual ZIP size."};
inline constexpr MacSupportTextRow creatingReport{"Support.Upload.CreatingReport", "Creating your report…"};
// One key, two sentences: adding an image, and a review over the budget.
inline constexpr MacSupportTextRow addTooLarge{"Support.Upload.AddTooLarge",
                                               "This image exceeds the attachment budget. Remove an image or "
                                               "review to calculate the actual diagnostic size."};
inline constexpr MacSupportTextRow reviewTooLarge{
    "Support.Upload.AddTooLarge", "Attachments exceed 20 MiB. Remove an image and review again."};
// The review step's size line: the byte count, then the report identifier.
inline constexpr MacSupportTextRow zipReport{"Support.ZipReport", "ZIP size: %@ · Report ID: %@"};
} // namespace supportPlaceOfUseText

// The place-of-use texts above, in that order.
std::span<const MacSupportTextRow> macSupportPlaceOfUseTextCatalogue();

// Texts the main window's sheets look up where they are used.
namespace homePlaceOfUseText {
inline constexpr MacSupportTextRow waitingHostAllow{"Pairing.WaitingHostAllow",
                                                    "%@ · waiting for the other computer to allow"};
// The key is the format itself.
inline constexpr MacSupportTextRow imageSize{"%lld × %lld", "%lld × %lld"};
inline constexpr MacSupportTextRow fileWarningTitle{"File.Selection.WarningTitle", "Files were not sent"};
inline constexpr MacSupportTextRow fileChooseAgain{"File.Selection.ChooseAgain", "Choose files again"};
inline constexpr MacSupportTextRow fileRequestFailed{
    "File.Selection.RequestFailed", "Could not send the file request. Check the connection, then try again."};
// The client workspace page's title, with the peer's name.
inline constexpr MacSupportTextRow viewingPeer{"Workspace.ViewingPeer", "Viewing %@"};
inline constexpr MacSupportTextRow peerConnected{"Workspace.PeerConnected", "%@ connected"};
// The share card's summary of a running share: mode, rate, placement, the next-share note.
inline constexpr MacSupportTextRow screenDetailActiveFormat{"Workspace.ScreenDetail.ActiveFormat",
                                                            "%1$@ · %2$@ FPS%3$@. %4$@"};
} // namespace homePlaceOfUseText

// The home's place-of-use texts above, in that order.
std::span<const MacSupportTextRow> macHomePlaceOfUseTextCatalogue();

// Texts the settings window looks up where it uses them.
namespace settingsPlaceOfUseText {
// A paired device's identifier, shortened to its last characters.
inline constexpr MacSupportTextRow deviceID{"Settings.DeviceID", "Device ID \u2026%@"};
} // namespace settingsPlaceOfUseText

std::span<const MacSupportTextRow> macSettingsPlaceOfUseTextCatalogue();

// Texts the first-run pages look up where they are used, in no table above.
namespace firstRunPlaceOfUseText {
// The pairing diagram's sample code, its own key so a translation can replace it.
inline constexpr MacSupportTextRow sampleCode{"615 903", "615 903"};
} // namespace firstRunPlaceOfUseText

// The first-run place-of-use texts above, in that order.
std::span<const MacSupportTextRow> macFirstRunPlaceOfUseTextCatalogue();

// Every row of MacStrings, in declaration order.
std::span<const MacTextRow> macStringsCatalogue();

// The texts support-report code resolves through MacSupportReportingText.
std::span<const MacSupportTextRow> macSupportReportingTextCatalogue();

} // namespace quandrel
