// Review preparation: the peer's contribution (kept only when it belongs to the
// workspace the report describes, before and after the wait), the bundle build on
// the model's executor, and the attachment budget.

#include "App/Support/SupportReportViewModel.hpp"

#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"

#include <exception>

namespace quandrel {

namespace {

std::string lookup(const SupportTextRow& row) {
    return Strings::text(row);
}

std::string preparationErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SupportScreenshotValidationError& failure) {
        return failure.kind == SupportScreenshotValidationError::Case::tooMany
                   ? Strings::supportScreenshotMaximum()
                   : Strings::supportInvalidScreenshot();
    } catch (const SupportReportingError& failure) {
        return failure.message;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return Strings::betaSupportBundleInvalid();
    }
}

// Both absent, or both present and equal.
bool sameIdentifier(const std::optional<DesktopWorkspaceSnapshot>& first,
                    const std::optional<DesktopWorkspaceSnapshot>& second,
                    std::optional<std::string> DesktopWorkspaceSnapshot::*field) {
    const std::optional<std::string> a = first ? (*first).*field : std::nullopt;
    const std::optional<std::string> b = second ? (*second).*field : std::nullopt;
    return a == b;
}

bool matches(const std::optional<std::string>& workspaceValue, const std::string& contributionValue) {
    return workspaceValue && *workspaceValue == contributionValue;
}

} // namespace

void SupportReportViewModel::prepareReview() {
    if (isBusy_ || isClosed_) {
        return;
    }
    set(errorMessage_, std::optional<std::string>());
    if (!canReview()) {
        set(errorMessage_, std::optional<std::string>(lookup(supportPlaceOfUseText::requiredFields)));
        return;
    }
    set(isBusy_, true);
    const std::int64_t generation = ++preparationGeneration_;
    std::weak_ptr<SupportReportViewModel> weak = weak_from_this();
    executor_->async([weak, generation] {
        const auto model = weak.lock();
        if (!model) {
            return;
        }
        auto draft = model->draft();
        auto requestWorkspace = model->workspaceNow();
        if (!model->mobileContributionProvider_) {
            model->continuePreparation(generation, draft, requestWorkspace, std::nullopt);
            return;
        }
        // The provider answers on any thread; the answer comes back as a job.
        auto executor = model->executor_;
        model->mobileContributionProvider_(
            model->reportID_, [weak, executor, generation, draft = std::move(draft),
                               requestWorkspace = std::move(requestWorkspace)](
                                  std::optional<SupportReportContribution> contribution) mutable {
                executor->async([weak, generation, draft = std::move(draft),
                                 requestWorkspace = std::move(requestWorkspace),
                                 contribution = std::move(contribution)]() mutable {
                    if (const auto model = weak.lock()) {
                        model->continuePreparation(generation, draft, requestWorkspace,
                                                   std::move(contribution));
                    }
                });
            });
    });
}

bool SupportReportViewModel::shouldMerge(
    const SupportReportDraft& draft, const std::optional<DesktopWorkspaceSnapshot>& requestWorkspace,
    const std::optional<DesktopWorkspaceSnapshot>& currentWorkspace,
    const std::optional<SupportReportContribution>& contribution) const {
    if (!contribution || !currentWorkspace) {
        return false;
    }
    const auto& now = *currentWorkspace;
    return now.status == DesktopWorkspaceStatus::active &&
           now.localRole == DesktopWorkspaceRole::host &&
           matches(now.requestID, contribution->requestID) &&
           matches(now.hostDeviceID, contribution->hostDeviceID) &&
           matches(now.clientDeviceID, contribution->clientDeviceID) &&
           matches(now.sessionID, contribution->sessionID) &&
           matches(now.connectionInstanceID, contribution->connectionInstanceID) &&
           sameIdentifier(requestWorkspace, currentWorkspace, &DesktopWorkspaceSnapshot::sessionID) &&
           sameIdentifier(requestWorkspace, currentWorkspace,
                          &DesktopWorkspaceSnapshot::connectionInstanceID) &&
           bundleBuilder_->canMergeMobileContribution(draft, currentWorkspace, *contribution);
}

void SupportReportViewModel::continuePreparation(
    std::int64_t generation, const SupportReportDraft& draft,
    const std::optional<DesktopWorkspaceSnapshot>& requestWorkspace,
    std::optional<SupportReportContribution> contribution) {
    if (isClosed_ || preparationGeneration_ != generation) {
        set(isBusy_, false);
        return;
    }
    const auto currentWorkspace = workspaceNow();
    const bool merge = shouldMerge(draft, requestWorkspace, currentWorkspace, contribution);

    SupportBundleBuilder::Request request;
    request.draft = draft;
    request.workspace = merge ? currentWorkspace : workspace_;
    request.unexpectedExit = context_.unexpectedExit;
    request.eventName = context_.eventName;
    request.incidentDetectedAtUTC = context_.detectedAtUTC;
    request.includeLogs = requiresDiagnosticEvidence_ || includeLogs_;
    request.includeSystemSummary = requiresDiagnosticEvidence_ || includeSystemSummary_;
    if (merge) {
        request.mobileContribution = std::move(contribution);
    }
    try {
        auto built = bundleBuilder_->build(request);
        const auto previous = bundle_;
        set(bundle_, std::optional<SupportBundleResult>(std::move(built)));
        bundleBuilder_->remove(previous);
        if (attachmentBudgetExceeded()) {
            throw SupportReportingError::bundle(lookup(supportPlaceOfUseText::reviewTooLarge));
        }
        set(step_, Step::review);
    } catch (...) {
        set(errorMessage_, std::optional<std::string>(preparationErrorText(std::current_exception())));
    }
    set(isBusy_, false);
}

} // namespace quandrel
