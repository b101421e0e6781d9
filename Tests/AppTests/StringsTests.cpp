// The texts of a process whose bundle holds no translation (the bundle copied
// beside this test program has none): every text is its English default.

#include "Core/Display/VirtualDisplayExperimentalProvider.hpp"
#include "Core/Display/VirtualDisplayStreamHost.hpp"
#include "Core/Support/SupportReportingText.hpp"
#include "App/Text/LocalizationBundle.hpp"
#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"
#include "Workspace/Workspace/TerminationCleanupFailure.hpp"
#include "Workspace/Product/DeploymentProfile.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

namespace quandrel {
namespace strings_tests {
namespace {

TEST(StringsWithoutTranslations, EveryRowIsItsEnglishDefault) {
    EXPECT_EQ(LocalizationBundle::shared().language, std::nullopt);
    for (const TextRow& row : stringsCatalogue()) {
        EXPECT_EQ(Strings::lookup(row.key, row.english), row.english) << row.key;
    }
    EXPECT_EQ(Strings::supportOptionalDetails(), "More details (optional)");
    EXPECT_EQ(Strings::okay(), "OK");
    EXPECT_EQ(Strings::thisMac(), "This computer");
    EXPECT_EQ(Strings::softwareUpdateBrowserFailed(), "Could not open the browser. Open " +
                                                             std::string(DeploymentProfile::portalOrigin) +
                                                             "/downloads or try again.");
    EXPECT_FALSE(DeploymentProfile::portalOrigin.ends_with("/"));
}

TEST(StringsWithoutTranslations, FormattedTextsFillTheirValuesInOrder) {
    // One window is named as one; more by their count.
    EXPECT_EQ(Strings::windowReturnMoved(1), "Moved 1 window back to the main screen.");
    EXPECT_EQ(Strings::windowReturnMoved(3), "Moved 3 windows back to the main screen.");
    EXPECT_EQ(Strings::connectedJourneyConflict("Studio Tablet", "signing", "phone camera"),
              "This computer was prepared for signing, but Studio Tablet requested phone camera. The connected "
              "guide now "
              "follows phone camera; the prepared signing task has not started.");
    EXPECT_EQ(Strings::incomingJourneyConflict("signing", "files"),
              "This computer was prepared for signing. Allowing follows the requester's files guide.");
    EXPECT_EQ(Strings::askIncomingTitle("%@ %d %1$@"), "Allow %@ %d %1$@ to connect?");
    EXPECT_EQ(Strings::firstRunProgress(2, 5), "Step 2 of 5");
    EXPECT_EQ(Strings::livenessUpdating("59.9", "1920", "1080"), "59.9 FPS \u00b7 1920\u00d71080");
    EXPECT_EQ(Strings::fileReceivedSummary(3, "1.2 MB"), "Files received: 3 \u00b7 1.2 MB");
    EXPECT_EQ(Strings::supportReportHeading("Beta"), "[Beta] Zorvalis issue report");
    // The privacy texts are this build's settings; one left empty reads as words that fit
    // the sentence, never as a placeholder.
    const auto setting = [](std::string value, const char* unset) { return value.empty() ? std::string(unset) : value; };
    const std::string entity = setting(QUANDREL_PRIVACY_LEGAL_ENTITY_OPTION, "the maker of Zorvalis");
    const std::string retention = setting(QUANDREL_PRIVACY_RETENTION_OPTION, "the period the Privacy Policy states");
    const std::string email = setting(QUANDREL_PRIVACY_EMAIL_OPTION, "the address in the Privacy Policy");
    for (const auto& text : {Strings::firstRunConsentLegal(), Strings::firstRunConsentDeletedBody()}) {
        EXPECT_EQ(text.find("[["), std::string::npos) << text;
    }
    EXPECT_EQ(Strings::firstRunConsentLegal(),
              "Provided by " + entity + " as controller, processed by Google (Firebase / Google Analytics), "
                                        "possibly outside your country. Kept for " +
                  retention + ".");
    EXPECT_EQ(Strings::firstRunConsentDeletedBody(), "Events sent earlier are not deleted automatically. "
                                                        "To ask for deletion, write to " +
                                                            email + ".");
}

// A format row read by its key fills as its accessor does; a key of no format row
// (unknown, or a fixed text's) is refused, never shown.
TEST(StringsWithoutTranslations, AFormatRowIsFilledByItsKeyAlone) {
    EXPECT_EQ(Strings::format("Ask.Incoming.Title", {"Studio"}), Strings::askIncomingTitle("Studio"));
    EXPECT_EQ(Strings::format("FirstRun.Progress.Format", {std::int64_t{2}, std::int64_t{5}}),
              Strings::firstRunProgress(2, 5));
    EXPECT_THROW(Strings::format("Ask.NoSuchRow", {"Studio"}), std::invalid_argument);
    EXPECT_THROW(Strings::format("Support.OptionalDetails", {}), std::invalid_argument);
}

TEST(StringsWithoutTranslations, IntegersIgnoreTheProcessLocale) {
    testing::TemporaryFolder folder;
    testing::CommaDecimalLocale comma(folder.path());
    ASSERT_TRUE(comma.active()) << "localedef could not build a comma-decimal locale";
    EXPECT_EQ(Strings::fileSelectionCountExceeded(1000, std::numeric_limits<std::int64_t>::min()),
              "You selected 1000 files; the limit is -9223372036854775808. Choose fewer files.");
    EXPECT_EQ(Strings::supportScreenshotCount(1000, 4), "Screenshots: 1000 / 4 (captured + selected)");
}

TEST(StringsWithoutTranslations, PluralsTakeTheOneKeyForExactlyOne) {
    struct Case {
        std::int64_t count;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{0, "Receive 0 files?"},
                                           {1, "Receive 1 file?"},
                                           {-1, "Receive -1 files?"},
                                           {2, "Receive 2 files?"}}) {
        EXPECT_EQ(Strings::fileReceivePromptTitle(c.count), c.expected);
    }
    EXPECT_EQ(Strings::fileWaitingReceiveTitle(1), "Waiting for the other device to receive 1 file");
    EXPECT_EQ(Strings::supportWillAttach(4), "Will attach 4 screenshots");
    // Decided by the total, the uploaded count first.
    EXPECT_EQ(Strings::supportUploadProgress(0, 1), "Uploaded 0 of 1 attachment");
    EXPECT_EQ(Strings::supportUploadProgress(1, 2), "Uploaded 1 of 2 attachments");
}

// The texts a person meets around the program read as one: the login row in plain
// words, counted windows in their plural forms, the extended display under one name,
// and a build without analytics saying so in one line.
TEST(StringsWithoutTranslations, TheProgramsTextsReadAsOne) {
    EXPECT_EQ(Strings::settingsLaunchEnabled(),
              "On. Zorvalis starts in the tray when you sign in, without opening its window.");
    EXPECT_EQ(Strings::windowReturnPartial(1, 2), "Moved 1 window back; 2 could not be moved.");
    EXPECT_EQ(Strings::windowReturnPartial(3, 1), "Moved 3 windows back; 1 could not be moved.");
    EXPECT_EQ(Strings::screenNextShareExtend("1920 × 1080", 30), "Next share: Extended display · 1920 × 1080 · 30 FPS");
    EXPECT_NE(Strings::screenNextShareExtend("x", 30).find(Strings::extendOption()), std::string::npos);
    EXPECT_EQ(Strings::analyticsNotInThisBuild(), "This build sends no usage analytics.");
    for (const auto& text : {Strings::settingsLaunchEnabled(), Strings::windowReturnPartial(2, 2)}) {
        EXPECT_EQ(text.find("(s)"), std::string::npos) << text;
        EXPECT_EQ(text.find("background presence"), std::string::npos) << text;
    }
}

TEST(StringsWithoutTranslations, ChoiceTexts) {
    EXPECT_EQ(Strings::askCameraTitle("Pixel", CameraSourceKind::screen),
              "Allow Pixel to send its screen?");
    EXPECT_EQ(Strings::askCameraTitle("Pixel", CameraSourceKind::camera),
              "Allow Pixel to send its camera?");
    EXPECT_EQ(Strings::cameraAllow(CameraSourceKind::screen), "Allow");
    EXPECT_EQ(Strings::placementSuffix(ScreenRelativePlacement::left),
              "; to the left of the main display");
    EXPECT_EQ(Strings::placementSuffix(ScreenRelativePlacement::unknown), std::nullopt);

    const std::string signature =
        "The signature preview could not be released safely. Stay in the app and try "
        "quitting again. If this repeats, report the problem with new logs.";
    const std::string shared =
        "Sharing resources could not be released safely. Stay in the app and try quitting "
        "again. If this repeats, report the problem with new logs.";
    EXPECT_EQ(Strings::noticeTerminationCleanupFailed(TerminationCleanupFailure(false, true)),
              signature);
    EXPECT_EQ(Strings::noticeTerminationCleanupFailed(TerminationCleanupFailure(true, true)), shared);
    EXPECT_EQ(Strings::noticeTerminationCleanupFailed(std::runtime_error("x")), shared);

    const std::string fallback = "\u540c\u4e00\u9805\u64cd\u4f5c\u91cd\u8907\u5931\u6557";
    EXPECT_EQ(fallback, "同一項操作重複失敗");
    EXPECT_EQ(Strings::supportSuggestionSummary("fatal_error", fallback),
              "The App hit an unrecoverable error");
    EXPECT_EQ(Strings::supportSuggestionSummary("integrity_failure", fallback),
              "Data verification or state check failed");
    EXPECT_EQ(Strings::supportSuggestionSummary("repeated_failure", fallback),
              "The same operation keeps failing");
    for (const char* trigger : {"Fatal_error", " fatal_error", "fatal_error ", ""}) {
        EXPECT_EQ(Strings::supportSuggestionSummary(trigger, fallback), fallback) << trigger;
    }
}

TEST(SupportReportingText, DefaultsBeforeInstallAndFormatsSafely) {
    // This process may have installed the table's resolver in another test; put a
    // plain one in place and read through it.
    SupportReportingText::install(nullptr);
    EXPECT_EQ(SupportReportingText::text("Support.Reporting.BundleTooLarge", "D"), "D");
    SupportReportingText::install(
        [](const std::string& key, const std::string&) { return key + " %@ %@"; });
    EXPECT_EQ(SupportReportingText::text("K", "D"), "K %@ %@");
    EXPECT_EQ(SupportReportingText::format("K", "Open %@", {std::string("x")}), "Open x");
    SupportReportingText::install(
        [](const std::string&, const std::string&) { return "\u00d6ffne %1$@"; });
    EXPECT_EQ(SupportReportingText::format("K", "Open %@", {std::string("x")}), "\u00d6ffne x");
    SupportReportingText::install(nullptr);
}

} // namespace
} // namespace strings_tests
} // namespace quandrel
