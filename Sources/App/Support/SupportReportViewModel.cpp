#include "App/Support/SupportReportViewModel.hpp"
#include "App/Support/SupportUnsentReport.hpp"

#include "Platform/Files/Files.hpp"

#include "Platform/Text/Text.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "App/Text/AppVersionPresentation.hpp"
#include "App/Text/Strings.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace quandrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view manualTrigger = "manual";
constexpr std::string_view unexpectedExitTrigger = "unexpected_exit";

// One per process: a report's identifier is new for every window, so sharing the
// cache costs nothing and a window's retry finds what its first attempt uploaded.
std::shared_ptr<SupportUploadCache> processUploadCache() {
    static const auto cache = std::make_shared<SupportUploadCache>();
    return cache;
}

std::string newReportID() {
    std::string id = platform::Uuid::random().lowercaseString();
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    return id;
}

} // namespace

SupportReportViewModel::SubmissionClient
SupportReportViewModel::SubmissionClient::over(std::shared_ptr<const BetaSupportIssueClient> client) {
    SubmissionClient result;
    result.createIssue = [client](const SupportReportDraft& draft, const fs::path& bundleURL,
                                  const std::vector<fs::path>& screenshotURLs,
                                  const std::vector<SupportReportSourceDescriptor>& sources,
                                  const BetaSupportIssueClient::ProgressHandler& onUploadProgress,
                                  const std::function<void()>& onCreatingReport,
                                  const platform::TaskCancellation& cancellation) {
        return client->createIssueV2(draft, bundleURL, screenshotURLs, sources, onUploadProgress,
                                     onCreatingReport, cancellation);
    };
    result.hasPendingSubmission = [client](const std::string& reportID) {
        return client->hasPendingSubmission(reportID);
    };
    return result;
}

SupportReportViewModel::SupportReportViewModel(SupportReportLaunchContext context,
                                                     std::optional<DesktopWorkspaceSnapshot> workspace,
                                                     std::shared_ptr<DiagnosticLog> diagnostics,
                                                     MobileContributionProvider mobileContributionProvider,
                                                     CurrentWorkspaceProvider currentWorkspaceProvider,
                                                     Environment environment)
    : frequency_(Strings::supportFrequencyFirst()), impact_(Strings::supportImpactPartial()),
      reportID_(newReportID()), diagnostics_(std::move(diagnostics)),
      executor_(std::move(environment.executor)), dispatchGlobal_(std::move(environment.dispatchGlobal)),
      capture_(std::move(environment.capture)), screenshotFolder_(std::move(environment.screenshotFolder)),
      now_(std::move(environment.now)),
      unsentRoot_(environment.unsentRoot ? std::move(*environment.unsentRoot)
                                         : SupportBundleBuilder::defaultOutputRoot()) {
    if (!executor_) {
        executor_ = std::make_shared<platform::DispatchQueueExecutor>("support-report");
    }
    if (!dispatchGlobal_) {
        dispatchGlobal_ = platform::dispatchGlobal;
    }
    if (!now_) {
        now_ = [] { return std::chrono::system_clock::now(); };
    }
    betaClient_ = environment.client
                      ? std::move(*environment.client)
                      : SubmissionClient::over(std::make_shared<const BetaSupportIssueClient>(
                            processUploadCache(), BetaSupportIssueClient::Environment{}));
    Strings::installSupportReportingText();

    context_ = std::move(context);
    requiresDiagnosticEvidence_ = context_.trigger != manualTrigger;
    workspace_ = std::move(workspace);
    currentWorkspaceProvider_ = std::move(currentWorkspaceProvider);
    appVersion_ = AppVersionPresentation::current();

    applyContextDefaults();

    auto history = environment.sessionHistory;
    if (!history) {
        history = WorkspaceSessionHistory::persistent();
    }
    bundleBuilder_ = std::make_unique<SupportBundleBuilder>(
        diagnostics_, std::move(environment.outputRoot), std::move(history));
    mobileContributionProvider_ = std::move(mobileContributionProvider);
    restoreUnsent();
}

void SupportReportViewModel::applyContextDefaults() {
    category_ = localizedCategory(context_.category);
    summary_ = context_.suggestedSummary;
    whatHappened_.clear();
    if (context_.trigger == unexpectedExitTrigger) {
        whatHappened_ = Strings::supportUnexpectedExitWhatHappened();
    } else if (context_.trigger != manualTrigger) {
        whatHappened_ = context_.suggestedSummary;
    }
    expectedResult_.clear();
    reproductionSteps_.clear();
    frequency_ = Strings::supportFrequencyFirst();
    impact_ = Strings::supportImpactPartial();
    includeLogs_ = true;
    includeSystemSummary_ = true;
}

void SupportReportViewModel::restoreUnsent() {
    const auto kept = SupportUnsentReport::load(unsentRoot_);
    if (!kept) {
        return;
    }
    // The same identifier, so the service can tell a second sending of it.
    if (!kept->reportID.empty()) {
        reportID_ = kept->reportID;
    }
    category_ = kept->category;
    summary_ = kept->summary;
    whatHappened_ = kept->whatHappened;
    expectedResult_ = kept->expectedResult;
    reproductionSteps_ = kept->reproductionSteps;
    frequency_ = kept->frequency;
    impact_ = kept->impact;
    if (!requiresDiagnosticEvidence_) {
        includeLogs_ = kept->includeLogs;
        includeSystemSummary_ = kept->includeSystemSummary;
    }
    for (const auto& screenshot : kept->screenshots) {
        try {
            adoptScreenshotData(screenshot.data, screenshot.extension);
        } catch (const std::exception& error) {
            if (diagnostics_) {
                diagnostics_->record("support", "unsent_report_screenshot", "restore_failed", "ERROR", "none",
                                     "none", {}, &error);
            }
        }
    }
    keepsUnsent_ = true;
    restoredUnsent_ = true;
}

void SupportReportViewModel::keepUnsent() {
    SupportUnsentReport kept;
    kept.reportID = reportID_;
    kept.category = category_;
    kept.summary = summary_;
    kept.whatHappened = whatHappened_;
    kept.expectedResult = expectedResult_;
    kept.reproductionSteps = reproductionSteps_;
    kept.frequency = frequency_;
    kept.impact = impact_;
    kept.includeLogs = includeLogs_;
    kept.includeSystemSummary = includeSystemSummary_;
    try {
        for (const auto& url : screenshotURLs_) {
            auto extension = url.extension().string();
            if (!extension.empty()) {
                extension.erase(0, 1);
            }
            kept.screenshots.push_back({extension, platform::readFile(url)});
        }
        kept.save(unsentRoot_);
        keepsUnsent_ = true;
    } catch (const std::exception& error) {
        if (diagnostics_) {
            diagnostics_->record("support", "unsent_report", "keep_failed", "ERROR", "none", "none", {}, &error);
        }
    }
}

void SupportReportViewModel::discardUnsent() {
    if (isBusy_ || isClosed_ || step_ != Step::describe || !keepsUnsent_) {
        return;
    }
    SupportUnsentReport::discard(unsentRoot_);
    if (willChange_) {
        willChange_();
    }
    keepsUnsent_ = false;
    restoredUnsent_ = false;
    reportID_ = newReportID();
    applyContextDefaults();
    errorMessage_.reset();
    removeAllScreenshots();
}

SupportReportViewModel::~SupportReportViewModel() {
    if (submissionTask_) {
        submissionTask_->cancel();
    }
    deleteOwnedFiles();
}

std::string SupportReportViewModel::localizedCategory(const std::string& category) {
    struct Mapping {
        std::string_view chinese;
        std::string_view english;
        const std::string& (*text)();
    };
    static constexpr Mapping mappings[] = {
        {"尋找裝置", "Find devices", &Strings::supportCategoryDiscovery},
        {"配對", "Pairing", &Strings::supportCategoryPairing},
        {"畫面", "Screen", &Strings::supportCategoryScreen},
        {"控制", "Control", &Strings::supportCategoryControl},
        {"檔案", "Files", &Strings::supportCategoryFiles},
        {"當機", "Crash", &Strings::supportCrashCategory},
        {"其他", "Other", &Strings::supportCategoryOther},
    };
    for (const auto& mapping : mappings) {
        if (category == mapping.chinese || category == mapping.english) {
            return mapping.text();
        }
    }
    return category;
}

bool SupportReportViewModel::canReview() const {
    return !platform::trimWhitespaceAndNewlines(summary_).empty() &&
           !platform::trimWhitespaceAndNewlines(whatHappened_).empty();
}

bool SupportReportViewModel::hasMobileEvidence() const {
    return bundle_ && std::any_of(bundle_->sources.begin(), bundle_->sources.end(),
                                  [](const auto& source) { return source.source == "mobile"; });
}

SupportReportDraft SupportReportViewModel::draft() const {
    SupportReportDraft draft;
    draft.reportID = reportID_;
    draft.trigger = context_.trigger;
    draft.category = category_;
    draft.appVersion = appVersion_;
    draft.summary = platform::trimWhitespaceAndNewlines(summary_);
    draft.whatHappened = platform::trimWhitespaceAndNewlines(whatHappened_);
    draft.expectedResult = platform::trimWhitespaceAndNewlines(expectedResult_);
    draft.reproductionSteps = platform::trimWhitespaceAndNewlines(reproductionSteps_);
    draft.frequency = frequency_;
    draft.impact = impact_;
    draft.createdAtUTC = now_();
    return draft;
}

void SupportReportViewModel::goBack() {
    if (isBusy_ || isClosed_ || hasPendingSubmission_) {
        return;
    }
    set(errorMessage_, std::optional<std::string>());
    set(connectionStatus_, std::optional<std::string>());
    set(step_, Step::describe);
}

void SupportReportViewModel::cleanup() {
    // What was written since goes with the kept copy, before the window's files go.
    if (keepsUnsent_ && !isClosed_ && step_ != Step::success) {
        keepUnsent();
    }
    isClosed_ = true;
    ++submissionGeneration_;
    if (submissionTask_) {
        submissionTask_->cancel();
        submissionTask_.reset();
    }
    ++preparationGeneration_;
    if (bundle_) {
        bundleBuilder_->remove(bundle_);
        set(bundle_, std::optional<SupportBundleResult>());
    }
    removeAllScreenshots();
}

void SupportReportViewModel::deleteOwnedFiles() {
    if (bundle_ && bundleBuilder_) {
        bundleBuilder_->remove(bundle_);
    }
    for (const auto& url : ownedScreenshotURLs_) {
        std::error_code ignored;
        fs::remove(url, ignored);
    }
}

void SupportReportViewModel::requestMobileContribution(std::string reportID,
                                                          ContributionCompletion completion) const {
    if (!mobileContributionProvider_) {
        if (completion) {
            completion(std::nullopt);
        }
        return;
    }
    mobileContributionProvider_(std::move(reportID), std::move(completion));
}

std::optional<DesktopWorkspaceSnapshot> SupportReportViewModel::currentWorkspace() const {
    return currentWorkspaceProvider_ ? currentWorkspaceProvider_() : std::nullopt;
}

std::optional<DesktopWorkspaceSnapshot> SupportReportViewModel::workspaceNow() const {
    if (currentWorkspaceProvider_) {
        if (auto current = currentWorkspaceProvider_()) {
            return current;
        }
    }
    return workspace_;
}

} // namespace quandrel
