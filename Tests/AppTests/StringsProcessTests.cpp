// The table is chosen once per process, so each of these runs in a fresh child
// process (a death test that must exit with 0) with a bundle of its own.

#include "Core/Display/VirtualDisplayExperimentalProvider.hpp"
#include "Core/Display/VirtualDisplayStreamHost.hpp"
#include "Core/Support/SupportReportingText.hpp"
#include "App/Text/LocalizationBundle.hpp"
#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"
#include "Workspace/Workspace/TerminationCleanupFailure.hpp"
#include "Workspace/Product/DeploymentProfile.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TextTableCheck.hpp"

#include <barrier>
#include <cstdio>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unicode/locid.h>

namespace quandrel {
namespace strings_process_tests {
namespace {

namespace fs = std::filesystem;

// Collects failures in the child and exits with their verdict.
class ChildChecks {
public:
    template <typename A, typename B>
    void equal(const A& actual, const B& expected, const std::string& what) {
        if (!(actual == expected)) {
            failures_ += what + "\n";
        }
    }
    void check(bool ok, const std::string& what) {
        if (!ok) {
            failures_ += what + "\n";
        }
    }
    [[noreturn]] void finish() {
        std::cerr << failures_ << std::flush;
        std::_Exit(failures_.empty() ? 0 : 1);
    }

private:
    std::string failures_;
};

void setDefaultLocale(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(name), status);
}

std::string marked(std::string_view key) {
    return "\u27e8" + std::string(key) + "\u27e9";
}

// Every key translated apart: fixed texts become the marked key, formats the
// marked key before the English format (same placeholders).
testing::TranslationTable everyKeyTranslated() {
    testing::TranslationTable table;
    for (const TextRow& row : stringsCatalogue()) {
        const bool formatted = row.kind == TextRowKind::format || row.kind == TextRowKind::portal ||
                               row.kind == TextRowKind::replaced;
        table[std::string(row.key)] =
            formatted ? marked(row.key) + " " + std::string(row.english) : marked(row.key);
    }
    for (const SupportTextRow& row : supportReportingTextCatalogue()) {
        table[std::string(row.key)] = marked(row.key);
    }
    return table;
}

// A program folder "bin" with the bundle beside it holding `tables`.
fs::path programFolderWith(const fs::path& root,
                           const std::map<std::string, testing::TranslationTable>& tables) {
    const fs::path bin = root / "bin";
    const fs::path bundle = bin / LocalizationBundle::bundleName;
    fs::create_directories(bundle);
    for (const auto& [language, table] : tables) {
        testing::writeTable(bundle, language, table);
    }
    return bin;
}

class StringsProcess : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void translatedProcess() {
    ChildChecks checks;
    testing::TemporaryFolder folder;
    testing::TranslationTable german = everyKeyTranslated();
    german.erase("Common.Back");
    german["SoftwareUpdate.BrowserFailed"] = "Browser: %1$@/downloads";
    german["Ask.Incoming.Title"] = "%@ %@ erlauben?";
    german["Ask.Control.Title"] = "%s";
    german["Ask.End.Title"] = "%n";
    german["Pairing.WaitingForPeer"] = "%d";
    german["Journey.Incoming.Conflict"] = "%2$@ \u2026 %1$@";
    german["Privacy.Placeholder.Entity"] = "Beispiel GmbH";
    german["Privacy.Placeholder.Retention"] = "24 Monate";
    german["FirstRun.Consent.Legal"] = "Von %1$@, %2$@.";
    const fs::path bin =
        programFolderWith(folder.path(), {{"de", german}, {"zh-Hant", {{"Common.Cancel", "取消"}}}});
    setDefaultLocale("de_DE");
    checks.check(LocalizationBundle::useExecutableFolderBeforeFirstUse(bin),
                 "folder refused before first use");

    // Support texts show their defaults until the table's lookup is installed.
    checks.equal(SupportReportingText::text("Support.Reporting.BundleTooLarge", "D"), std::string("D"),
                 "support text before install");

    const std::string* cancel = &Strings::commonCancel();
    checks.equal(*cancel, marked("Common.Cancel"), "translated row");
    checks.equal(Strings::commonBack(), std::string("Back"), "missing key shows English");
    checks.equal(Strings::softwareUpdateBrowserFailed(),
                 "Browser: " + std::string(DeploymentProfile::portalOrigin) + "/downloads", "portal row");
    checks.equal(Strings::askIncomingTitle("X"), std::string("Allow X to connect?"),
                 "%@ %@ gives English");
    checks.equal(Strings::askControlTitle("X"), std::string("Allow X to control your screen?"), "%s");
    checks.equal(Strings::askEndTitle("X"), std::string("End the connection with X?"), "%n");
    checks.equal(Strings::waitingForPeer("X"), std::string("Waiting for X"), "%d for %@");
    checks.equal(Strings::incomingJourneyConflict("a", "b"), std::string("b \u2026 a"),
                 "positional order");
    checks.equal(Strings::firstRunConsentLegal(), std::string("Von Beispiel GmbH, 24 Monate."),
                 "legal markers");
    checks.equal(Strings::fileReceivePromptTitle(1),
                 marked("Runtime.Files.ReceivePrompt.One") + " Receive 1 file?", "plural one");
    checks.equal(Strings::fileReceivePromptTitle(0),
                 marked("Runtime.Files.ReceivePrompt") + " Receive 0 files?", "plural other");
    checks.equal(Strings::supportUploadProgress(0, 1),
                 marked("Support.Upload.Progress.One") + " Uploaded 0 of 1 attachment", "upload one");
    checks.equal(Strings::cameraAllow(CameraSourceKind::camera), marked("Camera.Allow"), "camera allow");
    checks.equal(Strings::cameraAllow(CameraSourceKind::screen), marked("Camera.AllowScreen"),
                 "screen allow");
    checks.equal(Strings::placementSuffix(ScreenRelativePlacement::below),
                 std::optional(marked("Workspace.Placement.Suffix.Below")), "placement");
    checks.equal(Strings::placementSuffix(ScreenRelativePlacement::unknown),
                 std::optional<std::string>(), "unknown placement");
    checks.equal(Strings::supportSuggestionSummary("fatal_error", "f"), marked("Support.Suggestion.Fatal"),
                 "suggestion");
    checks.equal(Strings::supportSuggestionSummary("Fatal_error", "f"), std::string("f"),
                 "suggestion fallback");
    checks.equal(Strings::firstRunConsentSent().at(2), marked("FirstRun.Consent.Sent.4"), "list element");

    const std::string generic = marked("Notice.TerminationCleanupFailed");
    const std::string stream = marked("Notice.TerminationCleanupFailed.StreamCleanup");
    struct Termination {
        std::string what;
        std::string text;
        std::string expected;
    };
    const std::vector<Termination> terminations = {
        {"signature only",
         Strings::noticeTerminationCleanupFailed(TerminationCleanupFailure(false, true)),
         marked("Notice.TerminationCleanupFailed.Signature")},
        {"screen only", Strings::noticeTerminationCleanupFailed(TerminationCleanupFailure(true, false)),
         stream},
        {"both", Strings::noticeTerminationCleanupFailed(TerminationCleanupFailure(true, true)),
         generic},
        {"neither", Strings::noticeTerminationCleanupFailed(TerminationCleanupFailure(false, false)),
         generic},
        {"display",
         Strings::noticeTerminationCleanupFailed(
             VirtualDisplayExperimentalError::displayDidNotDisappear(7)),
         marked("Notice.TerminationCleanupFailed.DisplayStillPresent")},
        {"host cleanup",
         Strings::noticeTerminationCleanupFailed(VirtualDisplayStreamHostError::cleanupFailed("x")),
         stream},
        {"other", Strings::noticeTerminationCleanupFailed(std::runtime_error("x")), generic},
    };
    for (const Termination& t : terminations) {
        checks.equal(t.text, t.expected, "termination " + t.what);
    }

    // The resolver answers from the table once installed, also reinstalled and from several threads.
    Strings::installSupportReportingText();
    checks.equal(SupportReportingText::text("Support.Reporting.BundleTooLarge", "D"),
                 marked("Support.Reporting.BundleTooLarge"), "support text after install");
    Strings::installSupportReportingText();
    std::mutex lock;
    std::vector<std::string> answers;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            Strings::installSupportReportingText();
            const std::string answer =
                SupportReportingText::text("Support.Reporting.ReportIDInvalid", "D");
            std::lock_guard guard(lock);
            answers.push_back(answer);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    checks.equal(answers, std::vector<std::string>(8, marked("Support.Reporting.ReportIDInvalid")),
                 "threads");
    checks.equal(SupportReportingText::text("Unknown.Key", "D"), std::string("D"), "unknown key default");

    // A change of language later in the process changes nothing.
    setDefaultLocale("zh_TW");
    checks.check(&Strings::commonCancel() == cancel, "row is not the same object after a language change");
    checks.equal(Strings::commonCancel(), marked("Common.Cancel"), "row kept");
    checks.equal(Strings::fileReceivePromptTitle(2),
                 marked("Runtime.Files.ReceivePrompt") + " Receive 2 files?",
                 "formats keep the process's table");
    checks.check(!LocalizationBundle::useExecutableFolderBeforeFirstUse(folder.path()),
                 "folder taken late");
    checks.equal(LocalizationBundle::sharedOpenings(), std::size_t{1}, "one opening");
    checks.finish();
}

TEST_F(StringsProcess, TranslatedTableWithMissingKeysAndUnsafeFormats) {
    EXPECT_EXIT(translatedProcess(), ::testing::ExitedWithCode(0), "");
}

void concurrentFirstReads() {
    ChildChecks checks;
    testing::TemporaryFolder folder;
    const fs::path bin = programFolderWith(folder.path(), {{"de", everyKeyTranslated()}});
    setDefaultLocale("de");
    checks.check(LocalizationBundle::useExecutableFolderBeforeFirstUse(bin),
                 "folder refused before first use");
    std::barrier start(8);
    std::mutex lock;
    std::vector<const std::string*> seen;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            const std::string* row = &Strings::homeTitle();
            std::lock_guard guard(lock);
            seen.push_back(row);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    checks.equal(seen, std::vector<const std::string*>(8, &Strings::homeTitle()), "one object");
    checks.equal(Strings::homeTitle(), marked("Home.Header.Title"), "translated");
    checks.equal(LocalizationBundle::sharedOpenings(), std::size_t{1}, "one opening");
    checks.finish();
}

TEST_F(StringsProcess, EightThreadsFirstReadsShareOneObjectAndOneOpening) {
    EXPECT_EXIT(concurrentFirstReads(), ::testing::ExitedWithCode(0), "");
}

void malformedTableProcess() {
    ChildChecks checks;
    testing::TemporaryFolder folder;
    const fs::path bin = programFolderWith(folder.path(), {});
    testing::writeRawTable(bin / LocalizationBundle::bundleName, "de",
                           R"({"Common.Cancel": "Abbrechen", "Common.Cancel": "Nein"})");
    setDefaultLocale("de_DE");
    checks.check(LocalizationBundle::useExecutableFolderBeforeFirstUse(bin),
                 "folder refused before first use");
    checks.equal(Strings::commonCancel(), std::string("Cancel"), "malformed table ignored");
    checks.equal(LocalizationBundle::shared().language, std::optional<std::string>(), "no language");
    checks.finish();
}

TEST_F(StringsProcess, MalformedTableLeavesEveryRowEnglish) {
    EXPECT_EXIT(malformedTableProcess(), ::testing::ExitedWithCode(0), "");
}

void sameEnglishOwnKeysProcess() {
    ChildChecks checks;
    testing::TemporaryFolder folder;
    const fs::path bin = programFolderWith(folder.path(), {{"de", everyKeyTranslated()}});
    setDefaultLocale("de");
    checks.check(LocalizationBundle::useExecutableFolderBeforeFirstUse(bin),
                 "folder refused before first use");
    struct Pair {
        const std::string& first;
        std::string_view firstKey;
        const std::string& second;
        std::string_view secondKey;
    };
    const std::vector<Pair> pairs = {
        {Strings::statusHostDegraded(), "Workspace.Status.Host.Degraded",
         Strings::statusClientDegraded(), "Workspace.Status.Client.Degraded"},
        {Strings::screenIsBeingShared(), "Workspace.ScreenIsBeingShared",
         Strings::workspaceViewerShowing(), "Workspace.Viewer.Showing"},
        {Strings::controlUnavailableTitle(), "Runtime.Control.UnavailableTitle",
         Strings::controlFailedTitle(), "Runtime.Control.FailedTitle"},
        {Strings::settingsPermissionOpenSettings(), "Settings.PermissionOpenSettings",
         Strings::cameraExtensionOpenSettings(), "Settings.CameraExtensionOpenSettings"},
        {Strings::betaSupportEntryButton(), "Support.Beta.EntryButton",
         Strings::betaSupportEntrySummary(), "Support.Beta.EntrySummary"},
    };
    for (const Pair& pair : pairs) {
        checks.equal(pair.first, marked(pair.firstKey), std::string(pair.firstKey));
        checks.equal(pair.second, marked(pair.secondKey), std::string(pair.secondKey));
    }
    // Kept as translated, with the marker the report window replaces.
    checks.equal(Strings::betaSupportReference(),
                 marked("Support.Beta.Reference") + " Support reference: %@", "reference");
    checks.equal(Strings::betaSupportPending(),
                 marked("Support.Beta.Pending") +
                     " Support case %@ was saved, but Redmine is not linked yet. Retry to continue.",
                 "pending");
    checks.finish();
}

TEST_F(StringsProcess, RowsWithTheSameEnglishAreTranslatedByTheirOwnKeys) {
    EXPECT_EXIT(sameEnglishOwnKeysProcess(), ::testing::ExitedWithCode(0), "");
}

// The reports row is filled once with the portal origin; a translation whose
// placeholders differ from the English one is never used as a format.
void reportsRowProcess(const std::optional<std::string>& translation, const std::string& expected) {
    ChildChecks checks;
    testing::TemporaryFolder folder;
    testing::TranslationTable table = {{"Common.Cancel", "Abbrechen"}};
    if (translation) {
        table["Support.Beta.CasesOpenFailed"] = *translation;
    }
    const fs::path bin = programFolderWith(folder.path(), {{"de", table}});
    setDefaultLocale("de_DE");
    checks.check(LocalizationBundle::useExecutableFolderBeforeFirstUse(bin),
                 "folder refused before first use");
    const std::string* first = &Strings::betaSupportCasesOpenFailed();
    checks.equal(*first, expected, "reports row");
    checks.check(&Strings::betaSupportCasesOpenFailed() == first, "second read is another object");
    checks.equal(Strings::commonCancel(), std::string("Abbrechen"), "table in use");
    checks.finish();
}

TEST_F(StringsProcess, ReportsRowTakesThePortalOriginOnlyThroughTheSamePlaceholder) {
    const std::string origin(DeploymentProfile::portalOrigin);
    const std::string english =
        "Could not open your reports. Visit " + origin + "/account/support in your browser.";
    struct Case {
        std::optional<std::string> translation;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, english},
        {"Berichte: %@/account/support", "Berichte: " + origin + "/account/support"},
        {"Berichte: %1$@/account/support", "Berichte: " + origin + "/account/support"},
        {"Berichte: %@ %@", english},
        {"Berichte: %d", english},
        {"Berichte: %s %n", english},
        {"Berichte ohne Adresse", english},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(reportsRowProcess(c.translation, c.expected), ::testing::ExitedWithCode(0), "")
            << c.translation.value_or("(no translation)");
    }
}

} // namespace
} // namespace strings_process_tests
} // namespace quandrel
