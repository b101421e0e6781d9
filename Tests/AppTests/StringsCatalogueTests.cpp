#include "Platform/Text/Format.hpp"
#include "App/Text/LocalizationBundle.hpp"
#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TextTableCheck.hpp"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace quandrel {
namespace strings_catalogue_tests {
namespace {

const TextRow& rowWithKey(std::string_view key) {
    for (const TextRow& row : stringsCatalogue()) {
        if (row.key == key) {
            return row;
        }
    }
    throw std::runtime_error("no row " + std::string(key));
}

TEST(StringsCatalogue, KeysAreUniqueDottedPascalCaseInAKnownGroup) {
    const std::set<std::string> groups = {
        "Support",  "Power",      "Analytics", "SoftwareUpdate", "Workspace", "Common",
        "Screen",   "Background", "Pairing",   "Device",         "Notice",    "SignaturePad",
        "App",      "Home",       "Prepare",   "Settings",       "Camera",    "Journey",
        "Status",   "Ask",        "Result",    "Peer",           "File",      "Runtime",
        "FirstRun", "Privacy",    "Lifecycle", "Feature",        "Casting"};
    ASSERT_EQ(groups.size(), 29u);
    const std::regex shape("[A-Z][A-Za-z0-9]*(\\.([A-Z][A-Za-z0-9]*|[0-9]+))+");
    std::set<std::string_view> keys;
    std::set<std::string_view> properties;
    for (const TextRow& row : stringsCatalogue()) {
        EXPECT_TRUE(keys.insert(row.key).second) << "repeated key " << row.key;
        if (row.kind != TextRowKind::listElement) {
            EXPECT_TRUE(properties.insert(row.property).second) << "repeated property " << row.property;
        }
        const std::string key(row.key);
        EXPECT_TRUE(std::regex_match(key, shape)) << key;
        EXPECT_TRUE(groups.contains(key.substr(0, key.find('.')))) << key;
        EXPECT_FALSE(row.english.empty()) << key;
    }
    for (const SupportTextRow& row : supportReportingTextCatalogue()) {
        EXPECT_TRUE(keys.insert(row.key).second) << "support key also in the table: " << row.key;
    }
}

TEST(StringsCatalogue, FormatsParseAndFixedTextsHoldNoPlaceholders) {
    for (const TextRow& row : stringsCatalogue()) {
        const auto places = platform::formatPlaceholders(row.english);
        const bool formatted = row.kind == TextRowKind::format || row.kind == TextRowKind::portal;
        ASSERT_TRUE(places.has_value()) << row.key;
        if (row.kind == TextRowKind::replaced) {
            EXPECT_EQ(places,
                      (std::vector<platform::FormatPlaceholder>{{1, platform::FormatPlaceholderKind::text}}))
                << row.key;
            EXPECT_NE(row.english.find("%@"), std::string_view::npos) << row.key;
            continue;
        }
        EXPECT_EQ(formatted, !places->empty()) << row.key;
        // A ".One" key has a sibling without it that takes the same values.
        if (row.key.ends_with(".One")) {
            const TextRow& other = rowWithKey(row.key.substr(0, row.key.size() - 4));
            EXPECT_EQ(platform::formatPlaceholders(other.english), places) << row.key;
        }
    }
}

TEST(StringsCatalogue, FirstRunRowsKeepTheirCharactersOrderAndOwnWording) {
    EXPECT_NE(Strings::firstRunReplayHint().find("Settings \u2192 App"), std::string::npos);
    EXPECT_EQ(Strings::firstRunConsentNoShare(), "Don\u2019t share");
    EXPECT_EQ(Strings::firstRunDiagramViewStep2(), "Then it\u2019s visible");
    EXPECT_EQ(Strings::firstRunConsentStatus(), "Not set yet \u2014 nothing has been sent");
    EXPECT_EQ(Strings::privacyPlaceholderRetention().find("[["), std::string::npos);
    std::vector<std::string_view> sentKeys;
    std::vector<std::string_view> neverKeys;
    for (const TextRow& row : stringsCatalogue()) {
        if (row.property == "firstRunConsentSent") {
            sentKeys.push_back(row.key);
        } else if (row.property == "firstRunConsentNever") {
            neverKeys.push_back(row.key);
        }
    }
    EXPECT_EQ(sentKeys, (std::vector<std::string_view>{"FirstRun.Consent.Sent.1", "FirstRun.Consent.Sent.2",
                                                       "FirstRun.Consent.Sent.4", "FirstRun.Consent.Sent.5",
                                                       "FirstRun.Consent.Sent.6"}));
    EXPECT_EQ(neverKeys.size(), 3u);
    ASSERT_EQ(Strings::firstRunConsentSent().size(), 5u);
    EXPECT_NE(Strings::firstRunConsentSent()[3].find("Google\u2019s"), std::string::npos);
    ASSERT_EQ(Strings::firstRunConsentNever().size(), 3u);
    EXPECT_EQ(Strings::firstRunConsentNever()[2],
              "Your name, e-mail address, account ID or the name you gave this device");
    EXPECT_EQ(rowWithKey("FirstRun.Consent.Never.3").english, Strings::firstRunConsentNever()[2]);
}

// What a person reads names Linux's places: no English text of any table names
// macOS, its applications, places or controls.
TEST(StringsCatalogue, NoEnglishTextNamesMacOSOrItsPlaces) {
    const std::regex macWords(
        "macOS|OS X|\\bMacs?\\b|MacBook|Finder|FaceTime|QuickTime|System Settings|System Preferences|\\bDock\\b|"
        "menu bar|(to|from|in) Applications\\b|red close button|"
        "Privacy & Security|Login Items|Launchpad|Spotlight|Control Center");
    // Rows another change rewords; each must still name macOS, so the list only shrinks.
    const std::set<std::string_view> rewordedElsewhere = {};
    std::vector<std::pair<std::string_view, std::string_view>> rows;
    for (const TextRow& row : stringsCatalogue()) {
        rows.emplace_back(row.key, row.english);
    }
    for (const auto& catalogue :
         {supportReportingTextCatalogue(), supportPlaceOfUseTextCatalogue(), homePlaceOfUseTextCatalogue(),
          settingsPlaceOfUseTextCatalogue(), firstRunPlaceOfUseTextCatalogue()}) {
        for (const SupportTextRow& row : catalogue) {
            rows.emplace_back(row.key, row.english);
        }
    }
    ASSERT_GT(rows.size(), 500u);
    for (const auto& [key, english] : rows) {
        const bool names = std::regex_search(english.begin(), english.end(), macWords);
        if (rewordedElsewhere.contains(key)) {
            EXPECT_TRUE(names) << key << " is worded for Linux now: take it off the list";
        } else {
            EXPECT_FALSE(names) << key << ": " << english;
        }
    }
    // The words themselves are caught, and Linux's are not.
    for (const std::string_view text : {"Show in Finder", "Open System Settings > Displays", "this Mac",
                                        "in the menu bar", "Move Zorvalis to Applications", "Windows PCs or Macs"}) {
        EXPECT_TRUE(std::regex_search(text.begin(), text.end(), macWords)) << text;
    }
    for (const std::string_view text : {"Show in File Manager", "Machine", "Macros", "Open Startup Applications Settings",
                                        "this computer", "in the tray"}) {
        EXPECT_FALSE(std::regex_search(text.begin(), text.end(), macWords)) << text;
    }
}

// The host is "this computer" and a peer running this application reads "Computer".
TEST(StringsCatalogue, TheHostAndItsPeersAreComputers) {
    EXPECT_EQ(Strings::thisMac(), "This computer");
    EXPECT_EQ(Strings::peerPlatformMac(), "Computer");
    EXPECT_EQ(Strings::settingsPairedMac(), "Computer \u00b7 Paired");
    EXPECT_EQ(Strings::fileShowInFileManager(), "Show in File Manager");
    EXPECT_EQ(Strings::trayReadyDetail(), "Available from the tray");
}

TEST(StringsCatalogue, ConnectionServiceNoticeNamesTheListenerPort) {
    EXPECT_NE(Strings::connectionServiceStartFailed().find(
                  "TCP port " + std::to_string(WorkspaceService::standardListenerPort) + " "),
              std::string::npos);
}

TEST(TranslationTableCheck, EverySourceTableIsCompleteAndKeepsPlaceholders) {
    const std::filesystem::path bundle = QUANDREL_SOURCE_LOCALIZATION_BUNDLE;
    ASSERT_TRUE(std::filesystem::is_directory(bundle)) << bundle;
    for (const std::string& language : LocalizationBundle::languages(bundle)) {
        const auto table = LocalizationBundle::readTable(bundle / language / "Localizable.json");
        ASSERT_TRUE(table.has_value()) << language << " is not a usable table";
        EXPECT_EQ(testing::translationTableProblems(*table), std::vector<std::string>{}) << language;
    }
}

TEST(TranslationTableCheck, ReportsMissingUnknownAndChangedPlaceholders) {
    testing::TranslationTable table = testing::englishTable();
    EXPECT_EQ(testing::translationTableProblems(table), std::vector<std::string>{});
    EXPECT_TRUE(table.contains("Support.Reporting.BundleTooLarge"));

    table.erase("Common.Cancel");
    table["Common.Cancle"] = "Abbrechen";
    table["Ask.Incoming.Title"] = "%d erlauben?";
    table["Common.Back"] = "Zur\u00fcck %@";
    table["SoftwareUpdate.BrowserFailed"] = "Fehler: %1$@/downloads";
    table["Common.Done"] = "100 %";
    EXPECT_EQ(testing::translationTableProblems(table),
              (std::vector<std::string>{"placeholders Ask.Incoming.Title", "placeholders Common.Back",
                                        "missing Common.Cancel", "unknown Common.Cancle"}));
}

// The report window replaces "%@" in these two as plain text, so only that exact
// form is shown filled; any other form would reach the user unreplaced.
TEST(TranslationTableCheck, ReferenceRowsMustKeepThePlainMarker) {
    struct Case {
        std::string reference;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"Referenz: %@", true},    {"%@ \u2014 %@", true},    {"100 % sicher: %@", true},
        {"Referenz: %1$@", false}, {"Referenz: %d", false},   {"Referenz: %s %@", false},
        {"Referenz: %%@", false},  {"Referenz fehlt", false},
    };
    for (const Case& c : cases) {
        testing::TranslationTable table = testing::englishTable();
        table["Support.Beta.Reference"] = c.reference;
        table["Support.Beta.Pending"] = c.reference;
        const auto expected = c.accepted ? std::vector<std::string>{}
                                         : std::vector<std::string>{"placeholders Support.Beta.Pending",
                                                                    "placeholders Support.Beta.Reference"};
        EXPECT_EQ(testing::translationTableProblems(table), expected) << c.reference;
    }
}

} // namespace
} // namespace strings_catalogue_tests
} // namespace quandrel
