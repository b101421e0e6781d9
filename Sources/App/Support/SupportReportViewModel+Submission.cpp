// Submission: the support client runs on the pool with a cancellation that
// `cleanup()` triggers; its callbacks and its answer come back to the model's
// executor as jobs that hold the model weakly and apply only to the submission
// that is still current.

#include "App/Support/SupportReportViewModel.hpp"
#include "App/Support/SupportUnsentReport.hpp"

#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"

#include "Platform/Http/HttpClient.hpp"

#include <exception>

namespace quandrel {

namespace {

std::string failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::HttpError&) {
        // The transfer's own wording (curl's) goes to the log, not to the person.
        return Strings::supportUnsentUnreachable();
    } catch (const SupportReportingError& failure) {
        return failure.message;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return Strings::betaSupportSubmitFailed();
    }
}

} // namespace

void SupportReportViewModel::submit() {
    if (isBusy_ || isClosed_) {
        return;
    }
    if (!bundle_) {
        prepareReview();
        return;
    }
    set(hasSubmittedAttempt_, true);
    set(errorMessage_, std::optional<std::string>());
    set(connectionStatus_, std::optional<std::string>());
    set(isBusy_, true);
    const std::int64_t generation = ++submissionGeneration_;
    auto submittedDraft = draft();
    auto screenshots = screenshotURLs_;
    auto sentBundle = bundle_;
    auto cancellation = std::make_shared<platform::TaskCancellation>();
    submissionTask_ = cancellation;

    std::weak_ptr<SupportReportViewModel> weak = weak_from_this();
    auto executor = executor_;
    auto client = betaClient_;
    const std::string reportID = reportID_;
    dispatchGlobal_(
        platform::QualityOfService::userInitiated,
        [weak, executor, client, generation, reportID, submittedDraft = std::move(submittedDraft),
         screenshots = std::move(screenshots), sentBundle = std::move(sentBundle), cancellation] {
            const auto progress = [weak, executor, generation](std::int64_t completed, std::int64_t total) {
                executor->async([weak, generation, completed, total] {
                    const auto model = weak.lock();
                    if (model && model->isCurrentSubmission(generation)) {
                        model->set(
                            model->connectionStatus_,
                            std::optional<std::string>(Strings::supportUploadProgress(completed, total)));
                    }
                });
            };
            const auto creating = [weak, executor, generation] {
                executor->async([weak, generation] {
                    const auto model = weak.lock();
                    if (model && model->isCurrentSubmission(generation)) {
                        model->set(model->hasPendingSubmission_, true);
                        model->set(model->connectionStatus_, std::optional<std::string>(Strings::text(
                                                                 supportPlaceOfUseText::creatingReport)));
                    }
                });
            };
            std::optional<BetaSupportIssueResult> answer;
            std::exception_ptr failure;
            try {
                answer = client.createIssue(submittedDraft, sentBundle->bundleURL, screenshots,
                                            sentBundle->sources, progress, creating, *cancellation);
            } catch (...) {
                failure = std::current_exception();
            }
            std::optional<bool> pending;
            if (failure && !cancellation->isCancelled()) {
                try {
                    pending = client.hasPendingSubmission(reportID);
                } catch (...) {
                    pending = true; // unknown: the service may hold it, so the content stays frozen
                }
            }
            executor->async([weak, generation, answer = std::move(answer), failure, pending, sentBundle,
                             cancellation] {
                const auto model = weak.lock();
                if (!model) {
                    return;
                }
                const bool current = !cancellation->isCancelled() && model->isCurrentSubmission(generation);
                if (current && answer) {
                    model->applyBetaSubmissionResult(*answer, sentBundle);
                } else if (current && failure) {
                    if (pending) {
                        model->set(model->hasPendingSubmission_, *pending);
                    }
                    model->recordSubmissionFailure(failure);
                    model->keepUnsent();
                    model->set(model->errorMessage_, std::optional<std::string>(failureText(failure)));
                }
                model->endSubmission(generation);
            });
        });
}

void SupportReportViewModel::recordSubmissionFailure(const std::exception_ptr& failure) const {
    if (!diagnostics_) {
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        diagnostics_->record("support", "report_submission", "failed", "ERROR", "none", reportID_, {}, &error);
    } catch (...) {
        diagnostics_->record("support", "report_submission", "failed", "ERROR", "none", reportID_);
    }
}

void SupportReportViewModel::endSubmission(std::int64_t generation) {
    if (submissionGeneration_ == generation) {
        set(isBusy_, false);
        submissionTask_.reset();
    }
}

void SupportReportViewModel::applyBetaSubmissionResult(
    const BetaSupportIssueResult& result, const std::optional<SupportBundleResult>& sentBundle) {
    set(betaSupportReference_, std::optional<std::string>(result.supportReference));
    if (result.redmineLinked) {
        set(betaSupportPending_, false);
        SupportUnsentReport::discard(unsentRoot_);
        keepsUnsent_ = false;
        bundleBuilder_->remove(sentBundle);
        set(bundle_, std::optional<SupportBundleResult>());
        removeAllScreenshots();
        set(connectionStatus_, std::optional<std::string>(Strings::replacingMarkers(
                                   Strings::betaSupportReference(), result.supportReference)));
        set(step_, Step::success);
    } else {
        set(betaSupportPending_, true);
        set(connectionStatus_, std::optional<std::string>(Strings::replacingMarkers(
                                   Strings::betaSupportPending(), result.supportReference)));
    }
}

} // namespace quandrel
