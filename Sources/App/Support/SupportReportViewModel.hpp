#pragma once

// The support report window's model: the user's description, the screenshots and
// their attachment budget, the review bundle (with the peer's contribution when
// this computer hosts the workspace it concerns) and the submission to the support
// service. It lives on one serial executor (the application model's): every
// member is called there, and work that waits (the peer, the service) comes back
// there as a job that holds the model weakly and drops stale results by
// generation. It owns the bundle archive and the screenshot copies it made and
// deletes them in `cleanup()`.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Dates/Iso8601.hpp"
#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Dispatch/SerialExecutor.hpp"
#include "Platform/Dispatch/TaskCancellation.hpp"
#include "Core/Support/SupportReportProtocol+Frames.hpp"
#include "App/Support/BetaSupportIssueClient.hpp"
#include "Workspace/Diagnostics/DiagnosticLog.hpp"
#include "Workspace/Support/SupportBundleBuilder.hpp"
#include "Workspace/Support/SupportIncidentTracker.hpp"
#include "Workspace/Support/SupportReportingModels.hpp"
#include "Workspace/Support/WorkspaceSessionHistory.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

class SupportReportViewModel : public std::enable_shared_from_this<SupportReportViewModel> {
public:
    enum class Step { describe, review, success };

    using ContributionCompletion = std::function<void(std::optional<SupportReportContribution>)>;
    // Asks for the peer's contribution to the report; the completion runs exactly
    // once, on any thread, with none when there is nobody to ask.
    using MobileContributionProvider = std::function<void(std::string reportID, ContributionCompletion)>;
    // The workspace as it is now; call on the model's executor.
    using CurrentWorkspaceProvider = std::function<std::optional<DesktopWorkspaceSnapshot>()>;

    // What the window capture answers: no window to capture, no picture of it, or
    // the PNG bytes of its content (empty when the PNG could not be made).
    struct WindowCapture {
        enum class Outcome { noWindow, noBitmap, picture };
        Outcome outcome = Outcome::noWindow;
        Bytes png;
    };
    using WindowCapturer = std::function<WindowCapture()>;

    // The support service as the model uses it. Both run on a pool thread.
    struct SubmissionClient {
        std::function<BetaSupportIssueResult(
            const SupportReportDraft&, const std::filesystem::path& bundleURL,
            const std::vector<std::filesystem::path>& screenshotURLs,
            const std::vector<SupportReportSourceDescriptor>& sources,
            const BetaSupportIssueClient::ProgressHandler& onUploadProgress,
            const std::function<void()>& onCreatingReport, const platform::TaskCancellation& cancellation)>
            createIssue;
        std::function<bool(const std::string& reportID)> hasPendingSubmission;

        static SubmissionClient over(std::shared_ptr<const BetaSupportIssueClient> client);
    };

    struct Environment {
        // The executor the model lives on; default: a queue of its own.
        std::shared_ptr<platform::SerialExecutor> executor;
        // Where a submission runs; default: the global pool.
        std::function<void(platform::QualityOfService, platform::DispatchWork)> dispatchGlobal;
        // Default: a client over the process's upload cache, with the build's settings.
        std::optional<SubmissionClient> client;
        // The bundle builder's output folder; default: its own.
        std::optional<std::filesystem::path> outputRoot;
        // Default: WorkspaceSessionHistory::persistent().
        std::shared_ptr<const WorkspaceSessionHistory> sessionHistory;
        // The application window's picture; none: there is no window to capture.
        WindowCapturer capture;
        // Where screenshot copies go; default: defaultScreenshotFolder().
        std::optional<std::filesystem::path> screenshotFolder;
        std::function<platform::SystemTime()> now; // default: the system clock
        // Where a report whose sending failed is kept; default: the bundle builder's pending folder.
        std::optional<std::filesystem::path> unsentRoot;
    };

    static constexpr std::size_t maximumScreenshotCount = 4;
    static constexpr std::int64_t unreadableScreenshotBytes = 20'971'520;

    // Creation installs the support text resolver, makes the report identifier and
    // reads the application version.
    SupportReportViewModel(SupportReportLaunchContext context,
                              std::optional<DesktopWorkspaceSnapshot> workspace,
                              std::shared_ptr<DiagnosticLog> diagnostics,
                              MobileContributionProvider mobileContributionProvider,
                              CurrentWorkspaceProvider currentWorkspaceProvider,
                              Environment environment = {});
    SupportReportViewModel(const SupportReportViewModel&) = delete;
    SupportReportViewModel& operator=(const SupportReportViewModel&) = delete;
    // Deletes what `cleanup()` would have deleted, had nobody called it.
    ~SupportReportViewModel();

    // The per-user folder of screenshot copies: $XDG_RUNTIME_DIR/Quandrel/Support/Screenshots,
    // else $XDG_CACHE_HOME (or ~/.cache)/Quandrel/Support/Screenshots. Never the
    // shared temporary folder; none when there is neither.
    static std::optional<std::filesystem::path> defaultScreenshotFolder();

    // Called on the executor before every change of an observable property.
    void setWillChange(std::function<void()> willChange) { willChange_ = std::move(willChange); }

    // ---- Observable state ----
    Step step() const { return step_; }
    const std::string& category() const { return category_; }
    const std::string& summary() const { return summary_; }
    const std::string& whatHappened() const { return whatHappened_; }
    const std::string& expectedResult() const { return expectedResult_; }
    const std::string& reproductionSteps() const { return reproductionSteps_; }
    const std::string& frequency() const { return frequency_; }
    const std::string& impact() const { return impact_; }
    bool includeLogs() const { return includeLogs_; }
    bool includeSystemSummary() const { return includeSystemSummary_; }
    const std::vector<std::filesystem::path>& screenshotURLs() const { return screenshotURLs_; }
    const std::optional<std::string>& connectionStatus() const { return connectionStatus_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    bool isBusy() const { return isBusy_; }
    const std::optional<SupportBundleResult>& bundle() const { return bundle_; }
    const std::optional<std::string>& betaSupportReference() const { return betaSupportReference_; }
    bool betaSupportPending() const { return betaSupportPending_; }
    bool hasSubmittedAttempt() const { return hasSubmittedAttempt_; }
    bool hasPendingSubmission() const { return hasPendingSubmission_; }

    // What the window edits directly.
    void setCategory(std::string value) { set(category_, std::move(value)); }
    void setSummary(std::string value) { set(summary_, std::move(value)); }
    void setWhatHappened(std::string value) { set(whatHappened_, std::move(value)); }
    void setExpectedResult(std::string value) { set(expectedResult_, std::move(value)); }
    void setReproductionSteps(std::string value) { set(reproductionSteps_, std::move(value)); }
    void setFrequency(std::string value) { set(frequency_, std::move(value)); }
    void setImpact(std::string value) { set(impact_, std::move(value)); }
    void setIncludeLogs(bool value) { set(includeLogs_, value); }
    void setIncludeSystemSummary(bool value) { set(includeSystemSummary_, value); }

    // ---- Derived ----
    bool canReview() const;
    bool hasMobileEvidence() const;
    bool canEditScreenshots() const;
    bool canAddScreenshots() const;
    bool attachmentBudgetExceeded() const;
    std::string attachmentUsage() const;

    const std::string& reportID() const { return reportID_; }
    const std::string& appVersion() const { return appVersion_; }
    bool requiresDiagnosticEvidence() const { return requiresDiagnosticEvidence_; }
    bool isClosed() const { return isClosed_; }
    // The report came back from an earlier window whose sending had failed.
    bool restoredUnsent() const { return restoredUnsent_; }
    // A kept copy exists on disk (its sending failed, or it came back from one that did).
    bool keepsUnsent() const { return keepsUnsent_; }

    // ---- Operations (failures only through errorMessage) ----
    void prepareReview();
    void submit();
    void goBack();
    void captureApplicationWindow();
    void adoptScreenshot(const std::filesystem::path& url);
    void removeScreenshot(const std::filesystem::path& url);
    void removeAllScreenshots();
    void cleanup();
    // The person's explicit end of a kept report: its copy on disk goes and the
    // window starts afresh. Only on the describe step, while nothing is sent.
    void discardUnsent();

    // ---- What it was made with ----
    const SupportReportLaunchContext& context() const { return context_; }
    const std::optional<DesktopWorkspaceSnapshot>& workspace() const { return workspace_; }
    const std::shared_ptr<DiagnosticLog>& diagnostics() const { return diagnostics_; }
    const SupportBundleBuilder& bundleBuilder() const { return *bundleBuilder_; }

    // The peer's contribution for `reportID`; none without a provider.
    void requestMobileContribution(std::string reportID, ContributionCompletion completion) const;
    // The current workspace; none without a provider.
    std::optional<DesktopWorkspaceSnapshot> currentWorkspace() const;

    // The category as shown for an identifier in either of its languages; anything
    // else unchanged.
    static std::string localizedCategory(const std::string& category);

private:
    template <class T> void set(T& field, T value) {
        if (field == value) {
            return;
        }
        if (willChange_) {
            willChange_();
        }
        field = std::move(value);
    }

    SupportReportDraft draft() const;
    std::optional<DesktopWorkspaceSnapshot> workspaceNow() const;
    std::int64_t screenshotBytes() const;
    void adoptScreenshotData(const Bytes& data, const std::string& extension);
    std::filesystem::path checkedScreenshotFolder() const;

    void continuePreparation(std::int64_t generation, const SupportReportDraft& draft,
                             const std::optional<DesktopWorkspaceSnapshot>& requestWorkspace,
                             std::optional<SupportReportContribution> contribution);
    bool shouldMerge(const SupportReportDraft& draft,
                     const std::optional<DesktopWorkspaceSnapshot>& requestWorkspace,
                     const std::optional<DesktopWorkspaceSnapshot>& currentWorkspace,
                     const std::optional<SupportReportContribution>& contribution) const;
    bool isCurrentSubmission(std::int64_t generation) const {
        return !isClosed_ && submissionGeneration_ == generation;
    }
    void applyBetaSubmissionResult(const BetaSupportIssueResult& result,
                                   const std::optional<SupportBundleResult>& sentBundle);
    void endSubmission(std::int64_t generation);
    void recordSubmissionFailure(const std::exception_ptr& failure) const;
    void deleteOwnedFiles();
    void applyContextDefaults();
    void restoreUnsent();
    void keepUnsent();

    std::function<void()> willChange_;

    Step step_ = Step::describe;
    std::string category_;
    std::string summary_;
    std::string whatHappened_;
    std::string expectedResult_;
    std::string reproductionSteps_;
    std::string frequency_;
    std::string impact_;
    bool includeLogs_ = true;
    bool includeSystemSummary_ = true;
    std::vector<std::filesystem::path> screenshotURLs_;
    std::optional<std::string> connectionStatus_;
    std::optional<std::string> errorMessage_;
    bool isBusy_ = false;
    std::optional<SupportBundleResult> bundle_;
    std::optional<std::string> betaSupportReference_;
    bool betaSupportPending_ = false;
    bool hasSubmittedAttempt_ = false;
    bool hasPendingSubmission_ = false;

    SupportReportLaunchContext context_;
    std::string reportID_;
    std::string appVersion_;
    bool requiresDiagnosticEvidence_ = true;
    std::optional<DesktopWorkspaceSnapshot> workspace_;
    std::shared_ptr<DiagnosticLog> diagnostics_;
    CurrentWorkspaceProvider currentWorkspaceProvider_;
    SubmissionClient betaClient_;
    std::unique_ptr<SupportBundleBuilder> bundleBuilder_;
    MobileContributionProvider mobileContributionProvider_;
    std::vector<std::filesystem::path> ownedScreenshotURLs_;
    std::int64_t preparationGeneration_ = 0;
    bool isClosed_ = false;
    std::shared_ptr<platform::TaskCancellation> submissionTask_;
    std::int64_t submissionGeneration_ = 0;

    std::shared_ptr<platform::SerialExecutor> executor_;
    std::function<void(platform::QualityOfService, platform::DispatchWork)> dispatchGlobal_;
    WindowCapturer capture_;
    std::optional<std::filesystem::path> screenshotFolder_;
    std::function<platform::SystemTime()> now_;
    std::filesystem::path unsentRoot_;
    bool keepsUnsent_ = false;
    bool restoredUnsent_ = false;
};

} // namespace quandrel
