// The texts of a process whose bundle holds no translation (the bundle copied
// beside this test program has none): every text is its English default.

#include "QuandrelApple/Display/MacVirtualDisplayExperimentalProvider.hpp"
#include "QuandrelApple/Display/MacVirtualDisplayStreamHost.hpp"
#include "QuandrelApple/Support/MacSupportReportingText.hpp"
#include "QuandrelMacApp/Text/MacLocalizationBundle.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"
#include "QuandrelMacUnified/Workspace/MacTerminationCleanupFailure.hpp"
#include "QuandrelMacUnified/Product/MacDeploymentProfile.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

namespace quandrel {
namespace mac_strings_tests {
namespace {

TEST(MacStringsWithoutTranslations, EveryRowIsItsEnglishDefault) {
    EXPECT_EQ(MacLocalizationBundle::shared().language, std::nullopt);
    for (const MacTextRow& row : macStringsCatalogue()) {
        EXPECT_EQ(MacStrings::lookup(row.key, row.english), row.english) << row.key;
    }
    EXPECT_EQ(MacStrings::supportOptionalDetails(), "More details (optional)");
    EXPECT_EQ(MacStrings::okay(), "OK");
    EXPECT_EQ(MacStrings::thisMac(), "This computer");
    EXPECT_EQ(MacStrings::softwareUpdateBrowserFailed(), "Could not open the browser. Open " +
                                                             std::string(MacDeploymentProfile::portalOrigin) +
                                                             "/downloads or try again.");
    EXPECT_FALSE(MacDeploymentProfile::portalOrigin.ends_with("/"));
}

TEST(MacStringsWithoutTranslations, FormattedTextsFillTheirValuesInOrder) {
    // One window is named as one; more by their count.
    EXPECT_EQ(MacStrings::windowReturnMoved(1), "Moved 1 window back to the main screen.");
    EXPECT_EQ(MacStrings::windowReturnMoved(3), "Moved 3 windows back to the main screen.");
    EXPECT_EQ(MacStrings::connectedJourneyConflict("Studio Tablet", "signing", "phone camera"),
              "This computer was prepared for signing, but Studio Tablet requested phone camera. The connected "
              "guide now "
              "follows phone camera; the prepared signing task has not started.");
    EXPECT_EQ(MacStrings::incomingJourneyConflict("signing", "files"),
              "This computer was prepared for signing. Allowing follows the requester's files guide.");
    EXPECT_EQ(MacStrings::askIncomingTitle("%@ %d %1$@"), "Allow %@ %d %1$@ to connect?");
    EXPECT_EQ(MacStrings::firstRunProgress(2, 5), "Step 2 of 5");
    EXPECT_EQ(MacStrings::livenessUpdating("59.9", "1920", "1080"), "59.9 FPS \u00b7 1920\u00d71080");
    EXPECT_EQ(MacStrings::fileReceivedSummary(3, "1.2 MB"), "Files received: 3 \u00b7 1.2 MB");
    EXPECT_EQ(MacStrings::supportReportHeading("Beta"), "[Beta] Zorvalis issue report");
    // The privacy texts are this build's settings; one left empty reads as words that fit
    // the sentence, never as a placeholder.
    const auto setting = [](std::string value, const char* unset) { return value.empty() ? std::string(unset) : value; };
    const std::string entity = setting(QUANDREL_PRIVACY_LEGAL_ENTITY_OPTION, "the maker of Zorvalis");
    const std::string retention = setting(QUANDREL_PRIVACY_RETENTION_OPTION, "the period the Privacy Policy states");
    const std::string email = setting(QUANDREL_PRIVACY_EMAIL_OPTION, "the address in the Privacy Policy");
    for (const auto& text : {MacStrings::firstRunConsentLegal(), MacStrings::firstRunConsentDeletedBody()}) {
        EXPECT_EQ(text.find("[["), std::string::npos) << text;
    }
    EXPECT_EQ(MacStrings::firstRunConsentLegal(),
              "Provided by " + entity + " as controller, processed by Google (Firebase / Google Analytics), "
                                        "possibly outside your country. Kept for " +
                  retention + ".");
    EXPECT_EQ(MacStrings::firstRunConsentDeletedBody(), "Events sent earlier are not deleted automatically. "
                                                        "To ask for deletion, write to " +
                                                            email + ".");
}

// A format row read by its key fills as its accessor does; a key of no format row
// (unknown, or a fixed text's) is refused, never shown.
TEST(MacStringsWithoutTranslations, AFormatRowIsFilledByItsKeyAlone) {
    EXPECT_EQ(MacStrings::format("Ask.Incoming.Title", {"Studio"}), MacStrings::askIncomingTitle("Studio"));
    EXPECT_EQ(MacStrings::format("FirstRun.Progress.Format", {std::int64_t{2}, std::int64_t{5}}),
              MacStrings::firstRunProgress(2, 5));
    EXPECT_THROW(MacStrings::format("Ask.NoSuchRow", {"Studio"}), std::invalid_argument);
    EXPECT_THROW(MacStrings::format("Support.OptionalDetails", {}), std::invalid_argument);
}

TEST(MacStringsWithoutTranslations, IntegersIgnoreTheProcessLocale) {
    testing::TemporaryFolder folder;
    testing::CommaDecimalLocale comma(folder.path());
    ASSERT_TRUE(comma.active()) << "localedef could not build a comma-decimal locale";
    EXPECT_EQ(MacStrings::fileSelectionCountExceeded(1000, std::numeric_limits<std::int64_t>::min()),
              "You selected 1000 files; the limit is -9223372036854775808. Choose fewer files.");
    EXPECT_EQ(MacStrings::supportScreenshotCount(1000, 4), "Screenshots: 1000 / 4 (captured + selected)");
}

TEST(MacStringsWithoutTranslations, PluralsTakeTheOneKeyForExactlyOne) {
    struct Case {
        std::int64_t count;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{0, "Receive 0 files?"},
                                           {1, "Receive 1 file?"},
                                           {-1, "Receive -1 files?"},
                                           {2, "Receive 2 files?"}}) {
        EXPECT_EQ(MacStrings::fileReceivePromptTitle(c.count), c.expected);
    }
    EXPECT_EQ(MacStrings::fileWaitingReceiveTitle(1), "Waiting for the other device to receive 1 file");
    EXPECT_EQ(MacStrings::supportWillAttach(4), "Will attach 4 screenshots");
    // Decided by the total, the uploaded count first.
    EXPECT_EQ(MacStrings::supportUploadProgress(0, 1), "Uploaded 0 of 1 attachment");
    EXPECT_EQ(MacStrings::supportUploadProgress(1, 2), "Uploaded 1 of 2 attachments");
}

// The texts a person meets around the program read as one: the login row in plain
// words, counted windows in their plural forms, the extended display under one name,
// and a build without analytics saying so in one line.
TEST(MacStringsWithoutTranslations, TheProgramsTextsReadAsOne) {
    EXPECT_EQ(MacStrings::settingsLaunchEnabled(),
              "On. Zorvalis starts in the tray when you sign in, without opening its window.");
    EXPECT_EQ(MacStrings::windowReturnPartial(1, 2), "Moved 1 window back; 2 could not be moved.");
    EXPECT_EQ(MacStrings::windowReturnPartial(3, 1), "Moved 3 windows back; 1 could not be moved.");
    EXPECT_EQ(MacStrings::screenNextShareExtend("1920 × 1080", 30), "Next share: Extended display · 1920 × 1080 · 30 FPS");
    EXPECT_NE(MacStrings::screenNextShareExtend("x", 30).find(MacStrings::extendOption()), std::string::npos);
    EXPECT_EQ(MacStrings::analyticsNotInThisBuild(), "This build sends no usage analytics.");
    for (const auto& text : {MacStrings::settingsLaunchEnabled(), MacStrings::windowReturnPartial(2, 2)}) {
        EXPECT_EQ(text.find("(s)"), std::string::npos) << text;
        EXPECT_EQ(text.find("background presence"), std::string::npos) << text;
    }
}

TEST(MacStringsWithoutTranslations, ChoiceTexts) {
    EXPECT_EQ(MacStrings::askCameraTitle("Pixel", CameraSourceKind::screen),
              "Allow Pixel to send its screen?");
    EXPECT_EQ(MacStrings::askCameraTitle("Pixel", CameraSourceKind::camera),
              "Allow Pixel to send its camera?");
    EXPECT_EQ(MacStrings::cameraAllow(CameraSourceKind::screen), "Allow");
    EXPECT_EQ(MacStrings::placementSuffix(AppleScreenRelativePlacement::left),
              "; to the left of the main display");
    EXPECT_EQ(MacStrings::placementSuffix(AppleScreenRelativePlacement::unknown), std::nullopt);

    const std::string signature =
        "The signature preview could not be released safely. Stay in the app and try "
        "quitting again. If this repeats, report the problem with new logs.";
    const std::string shared =
        "Sharing resources could not be released safely. Stay in the app and try quitting "
        "again. If this repeats, report the problem with new logs.";
    EXPECT_EQ(MacStrings::noticeTerminationCleanupFailed(MacTerminationCleanupFailure(false, true)),
              signature);
    EXPECT_EQ(MacStrings::noticeTerminationCleanupFailed(MacTerminationCleanupFailure(true, true)), shared);
    EXPECT_EQ(MacStrings::noticeTerminationCleanupFailed(std::runtime_error("x")), shared);

    const std::string fallback = "\u540c\u4e00\u9805\u64cd\u4f5c\u91cd\u8907\u5931\u6557";
    EXPECT_EQ(fallback, "同一項操作重複失敗");
    EXPECT_EQ(MacStrings::supportSuggestionSummary("fatal_error", fallback),
              "The App hit an unrecoverable error");
    EXPECT_EQ(MacStrings::supportSuggestionSummary("integrity_failure", fallback),
              "Data verification or state check failed");
    EXPECT_EQ(MacStrings::supportSuggestionSummary("repeated_failure", fallback),
              "The same operation keeps failing");
    for (const char* trigger : {"Fatal_error", " fatal_error", "fatal_error ", ""}) {
        EXPECT_EQ(MacStrings::supportSuggestionSummary(trigger, fallback), fallback) << trigger;
    }
}

TEST(MacSupportReportingText, DefaultsBeforeInstallAndFormatsSafely) {
    // This process may have installed the table's resolver in another test; put a
    // plain one in place and read through it.
    MacSupportReportingText::install(nullptr);
    EXPECT_EQ(MacSupportReportingText::text("Support.Reporting.BundleTooLarge", "D"), "D");
    MacSupportReportingText::install(
        [](const std::string& key, const std::string&) { return key + " %@ %@"; });
    EXPECT_EQ(MacSupportReportingText::text("K", "D"), "K %@ %@");
    EXPECT_EQ(MacSupportReportingText::format("K", "Open %@", {std::string("x")}), "Open x");
    MacSupportReportingText::install(
        [](const std::string&, const std::string&) { return "\u00d6ffne %1$@"; });
    EXPECT_EQ(MacSupportReportingText::format("K", "Open %@", {std::string("x")}), "\u00d6ffne x");
    MacSupportReportingText::install(nullptr);
}

} // namespace
} // namespace mac_strings_tests
} // namespace quandrel
