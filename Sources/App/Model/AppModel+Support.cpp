// Support reporting: when to suggest a report (the previous run ended
// unexpectedly, or the diagnostic log shows repeated, fatal or integrity
// failures), when to withdraw the suggestion, and the report window's context
// and view model.

#include "App/Model/AppModel.hpp"

#include "Platform/CrashReports/CrashReporter.hpp"

#include "App/Text/Strings.hpp"
#include "Workspace/Support/SupportEvidenceEvaluator.hpp"

#include <exception>

namespace quandrel {

namespace {
constexpr std::string_view crashCollectorSurface = "mac_unified_app";
constexpr std::string_view unexpectedExitTrigger = "unexpected_exit";
constexpr std::string_view unexpectedExitEventName = "app.unexpected_exit";
constexpr std::string_view manualTrigger = "manual";
} // namespace

void AppModel::recordSupportRow(std::string_view category, std::string_view event,
                                          std::string_view result, std::string_view level,
                                          DiagnosticDetails details) {
    if (!workspaceService_) {
        return;
    }
    workspaceService_->diagnostics().record(category, event, result, level, "none", "none", details, nullptr,
                                            environment_.now());
}

void AppModel::configureSupportReporting() {
    checkExecutor();
    if (!crashDiagnosticCollector_) {
        try {
            auto collector =
                std::make_shared<CrashDiagnosticCollector>(std::string(crashCollectorSurface));
            collector->start();
            crashDiagnosticCollector_ = std::move(collector);
        } catch (const std::exception&) {
            // Without a crash log the application still runs; earlier crashes go unreported.
        }
        if (crashDiagnosticCollector_) {
            // The reports the last runs left: recorded once by the collector, then gone.
            for (const auto& name :
                 platform::deliverPendingCrashReports(platform::defaultCrashReportsFolder())) {
                recordSupportRow("app", "crash_report_skipped", "damaged_report_file", "WARN",
                                 {{"reason_code", "crash_report_unreadable"}, {"report_file", name}});
            }
        }
    }
    const auto incident = launchStateStore_->beginLaunch(environment_.now());
    const auto service = workspaceService_;
    if (incident && service) {
        const auto assessment = UnexpectedExitEvidenceEvaluator::assess(*incident, service->diagnostics());
        if (assessment.isSufficient) {
            recordSupportRow("app", "unexpected_exit_detected", "previous_launch_incomplete", "WARN",
                             {{"reason_code", "clean_exit_marker_missing"},
                              {"app_error_event_count", std::to_string(assessment.appErrorEventCount)}});
            SupportReportLaunchContext context;
            context.trigger = unexpectedExitTrigger;
            context.category = Strings::supportCrashCategory();
            context.suggestedSummary = Strings::supportUnexpectedExitSummary();
            context.eventName = std::string(unexpectedExitEventName);
            context.unexpectedExit = *incident;
            publish(supportSuggestion_, std::move(context));
        } else {
            recordSupportRow(
                "support", "support.unexpected_exit_suggestion_suppressed",
                "The incomplete launch marker had no actionable persisted diagnostics.", "INFO",
                {{"reason_code", "insufficient_previous_launch_evidence"}, {"app_error_event_count", "0"}});
        }
    }
    if (service) {
        installSupportObserver(service);
    }
}

void AppModel::installSupportObserver(const std::shared_ptr<WorkspaceService>& service) {
    std::weak_ptr<AppModel> weak = weakSelf();
    std::weak_ptr<platform::SerialExecutor> weakExecutor = environment_.executor;
    auto coordinator = coordinator_;
    auto tracker = supportIncidentTracker_;
    auto now = environment_.now;
    // Runs on whatever thread records a row; it touches the model only through a job.
    service->diagnostics().setObserver(
        [weak, weakExecutor, coordinator, tracker, now](const DiagnosticLogEvent& event) {
            if (!UnexpectedExitEvidenceEvaluator::isActionable(event)) {
                return;
            }
            const auto workspace = coordinator->current();
            auto suggestion = tracker->observe(event.flow, event.eventName, event.level, now());
            if (!suggestion) {
                return;
            }
            const auto executor = weakExecutor.lock();
            if (!executor) {
                return;
            }
            hop(weak, executor, [suggestion = std::move(*suggestion), workspace](AppModel& model) {
                if (model.supportSuggestion_) {
                    return; // the one on screen stays
                }
                SupportReportLaunchContext context;
                context.trigger = suggestion.trigger;
                context.category = suggestion.category;
                context.suggestedSummary =
                    Strings::supportSuggestionSummary(suggestion.trigger, suggestion.summary);
                context.eventName = suggestion.eventName;
                context.detectedAtUTC = suggestion.detectedAtUTC;
                context.workspaceSnapshot = workspace;
                model.publish(model.supportSuggestion_, std::move(context));
            });
        });
}

void AppModel::resolveRepeatedSupportSuggestion(std::string_view category) {
    checkExecutor();
    if (SupportIncidentTracker::shouldClearRepeatedSuggestion(supportSuggestion_, category,
                                                                 supportReportContext_.has_value())) {
        publish(supportSuggestion_, std::nullopt);
    }
}

void AppModel::openBetaSupportReport() {
    checkExecutor();
    recordAppRow("app", "support_report_requested", "opened", {});
    SupportReportLaunchContext context;
    context.trigger = manualTrigger;
    context.category = Strings::supportCategoryOther();
    context.suggestedSummary = Strings::betaSupportEntrySummary();
    publish(supportReportContext_, std::move(context));
}

void AppModel::openSuggestedSupportReport() {
    checkExecutor();
    if (supportSuggestion_) {
        publish(supportReportContext_, *supportSuggestion_);
    }
}

void AppModel::finishSupportReport(bool submitted) {
    checkExecutor();
    publish(supportReportContext_, std::nullopt);
    if (submitted) {
        publish(supportSuggestion_, std::nullopt);
    }
}

std::shared_ptr<SupportReportViewModel>
AppModel::makeSupportReportViewModel(const SupportReportLaunchContext& context) {
    checkExecutor();
    if (!workspaceService_) {
        publish(notice_, Strings::noticeDiagnosticsUnavailable());
        return nullptr;
    }
    auto workspace = context.workspaceSnapshot ? context.workspaceSnapshot : workspaceSnapshot_;
    std::weak_ptr<AppModel> weak = weakSelf();
    std::weak_ptr<platform::SerialExecutor> weakExecutor = environment_.executor;
    auto contribution = [weak, weakExecutor](std::string reportID,
                                             SupportReportViewModel::ContributionCompletion completion) {
        const auto executor = weakExecutor.lock();
        if (!executor) {
            completion(std::nullopt);
            return;
        }
        executor->async([weak, reportID = std::move(reportID), completion = std::move(completion)]() mutable {
            const auto model = weak.lock();
            if (!model || !model->workspaceService_) {
                completion(std::nullopt);
                return;
            }
            model->workspaceService_->requestMobileSupportContribution(std::move(reportID),
                                                                       std::move(completion));
        });
    };
    auto currentWorkspace = [weak]() -> std::optional<DesktopWorkspaceSnapshot> {
        const auto model = weak.lock();
        if (!model) {
            return std::nullopt;
        }
        if (model->workspaceService_) {
            return model->coordinator_->current();
        }
        return model->workspaceSnapshot_;
    };
    SupportReportViewModel::Environment environment;
    environment.executor = environment_.executor;
    environment.dispatchGlobal = environment_.dispatchGlobal;
    environment.now = environment_.now;
    environment.capture = environment_.captureSupportWindow;
    return std::make_shared<SupportReportViewModel>(
        context, std::move(workspace), workspaceService_->sharedDiagnostics(), std::move(contribution),
        std::move(currentWorkspace), std::move(environment));
}

} // namespace quandrel
