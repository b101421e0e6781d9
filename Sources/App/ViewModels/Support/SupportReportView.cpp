#include "App/ViewModels/Support/SupportReportView.hpp"

#include "Platform/Http/Url.hpp"
#include "Platform/Text/ByteCountFormatter.hpp"
#include "Platform/Text/Characters.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "Platform/Text/Unicode.hpp"
#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"
#include "Workspace/Product/DeploymentProfile.hpp"

#include <algorithm>

namespace quandrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view manualTrigger = "manual";
constexpr std::string_view unexpectedExitTrigger = "unexpected_exit";

} // namespace

SupportReportView::SupportReportView(std::shared_ptr<SupportReportViewModel> model,
                                           std::function<void(bool)> onClose)
    : model_(std::move(model)), onClose_(std::move(onClose)) {}

SupportReportView::Size SupportReportView::windowSize(std::optional<Size> visibleFrame) {
    if (!visibleFrame) {
        return {820, 720};
    }
    return {std::min(std::max(visibleFrame->width - 40, 400.0), 820.0),
            std::min(std::max(visibleFrame->height - 60, 400.0), 720.0)};
}

SupportReportView::Header SupportReportView::header() const {
    switch (model_->step()) {
    case SupportReportViewModel::Step::describe:
        return {Strings::supportReportTitle(), Strings::supportStepDescribe()};
    case SupportReportViewModel::Step::review:
        return {Strings::supportReportTitle(), Strings::supportStepReview()};
    case SupportReportViewModel::Step::success:
        break;
    }
    return {Strings::supportSubmitted(), std::nullopt};
}

std::optional<std::string> SupportReportView::banner() const {
    if (model_->step() == SupportReportViewModel::Step::success) {
        return std::nullopt;
    }
    return model_->errorMessage();
}

SupportReportView::Footer SupportReportView::footer() const {
    const auto& m = *model_;
    Footer footer;
    switch (m.step()) {
    case SupportReportViewModel::Step::describe:
        footer.primary = {Strings::supportPreview(), m.canReview() && !m.isBusy()};
        break;
    case SupportReportViewModel::Step::review: {
        footer.back = Button{Strings::supportBackToEdit(), !m.isBusy() && !m.hasPendingSubmission()};
        if (!m.hasMobileEvidence() && !m.hasSubmittedAttempt()) {
            footer.retry = Button{Strings::supportRetryMobile(), !m.isBusy()};
        }
        std::string title = m.isBusy()               ? Strings::supportSubmitting()
                            : m.betaSupportPending() ? Strings::betaSupportRetry()
                            : m.hasMobileEvidence()  ? Strings::betaSupportSubmit()
                                                     : Strings::supportSubmitDesktopOnly();
        footer.primary = {std::move(title), !m.isBusy() && !m.attachmentBudgetExceeded()};
        break;
    }
    case SupportReportViewModel::Step::success:
        footer.primary = {Strings::commonDone(), true};
        break;
    }
    return footer;
}

void SupportReportView::close() {
    const bool submitted = model_->step() == SupportReportViewModel::Step::success;
    model_->cleanup();
    if (onClose_) {
        onClose_(submitted);
    }
}

void SupportReportView::activatePrimary() {
    const auto footer = this->footer();
    if (!footer.primary.enabled) {
        return;
    }
    switch (model_->step()) {
    case SupportReportViewModel::Step::describe:
        model_->prepareReview();
        break;
    case SupportReportViewModel::Step::review:
        model_->submit();
        break;
    case SupportReportViewModel::Step::success:
        model_->cleanup();
        if (onClose_) {
            onClose_(true);
        }
        break;
    }
}

void SupportReportView::activateBack() {
    const auto footer = this->footer();
    if (footer.back && footer.back->enabled) {
        model_->goBack();
    }
}

void SupportReportView::activateRetry() {
    const auto footer = this->footer();
    if (footer.retry && footer.retry->enabled) {
        model_->prepareReview();
    }
}

std::optional<SupportReportView::Button> SupportReportView::discardUnsentButton() const {
    if (!model_->keepsUnsent() || model_->step() != SupportReportViewModel::Step::describe) {
        return std::nullopt;
    }
    return Button{Strings::supportUnsentDiscard(), !model_->isBusy()};
}

void SupportReportView::discardUnsent() {
    model_->discardUnsent();
}

void SupportReportView::disappeared() {
    model_->cleanup();
}

std::optional<std::string> SupportReportView::contextNotice() const {
    if (model_->restoredUnsent()) {
        return Strings::supportUnsentRestored();
    }
    const auto& trigger = model_->context().trigger;
    if (trigger == manualTrigger) {
        return std::nullopt;
    }
    return trigger == unexpectedExitTrigger ? Strings::supportUnexpectedExitNotice()
                                            : Strings::supportTechnicalIssueNotice();
}

bool SupportReportView::diagnosticTogglesLocked() const {
    return model_->requiresDiagnosticEvidence();
}

std::vector<std::string> SupportReportView::categoryOptions() {
    return {Strings::supportCategoryDiscovery(), Strings::supportCategoryPairing(),
            Strings::supportCategoryWorkspace(), Strings::supportCategoryScreen(),
            Strings::supportCategoryControl(),   Strings::supportCategoryFiles(),
            Strings::supportCrashCategory(),     Strings::supportCategoryOther()};
}

std::vector<std::string> SupportReportView::frequencyOptions() {
    return {Strings::supportFrequencyFirst(), Strings::supportFrequencyOccasional(),
            Strings::supportFrequencyOften(), Strings::supportFrequencyEveryTime()};
}

std::vector<std::string> SupportReportView::impactOptions() {
    return {Strings::supportImpactNo(), Strings::supportImpactPartial(),
            Strings::supportImpactCannotContinue(), Strings::supportImpactIntegrity()};
}

std::optional<std::size_t> SupportReportView::chosenOption(const std::vector<std::string>& options,
                                                              const std::string& value) {
    const auto found = std::find(options.begin(), options.end(), value);
    if (found == options.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - options.begin());
}

std::string SupportReportView::screenshotCountLine() const {
    return Strings::supportScreenshotCount(
        static_cast<std::int64_t>(model_->screenshotURLs().size()),
        static_cast<std::int64_t>(SupportReportViewModel::maximumScreenshotCount));
}

std::string SupportReportView::attachmentNote() const {
    const auto count = model_->screenshotURLs().size();
    if (count == 0) {
        return Strings::supportScreenshotDefault();
    }
    return Strings::supportWillAttach(static_cast<std::int64_t>(count));
}

std::string SupportReportView::limited(std::string_view text, std::size_t maximum) {
    return platform::prefixCharacters(text, maximum);
}

std::string SupportReportView::characterCountLine(std::string_view text, std::size_t maximum) {
    return std::to_string(platform::characterCount(text)) + " / " + std::to_string(maximum);
}

void SupportReportView::editSummary(std::string_view text) {
    model_->setSummary(limited(text, summaryMaximum));
}
void SupportReportView::editWhatHappened(std::string_view text) {
    model_->setWhatHappened(limited(text, whatHappenedMaximum));
}
void SupportReportView::editExpectedResult(std::string_view text) {
    model_->setExpectedResult(limited(text, expectedResultMaximum));
}
void SupportReportView::editReproductionSteps(std::string_view text) {
    model_->setReproductionSteps(limited(text, reproductionStepsMaximum));
}

void SupportReportView::openChooser() {
    if (model_->canAddScreenshots()) {
        importsScreenshot_ = true;
    }
}

void SupportReportView::chooserReturned(const std::optional<std::vector<fs::path>>& urls) {
    importsScreenshot_ = false;
    if (!urls) {
        return;
    }
    const std::size_t attached = model_->screenshotURLs().size();
    const std::size_t free = attached >= SupportReportViewModel::maximumScreenshotCount
                                 ? 0
                                 : SupportReportViewModel::maximumScreenshotCount - attached;
    for (std::size_t i = 0; i < std::min(free, urls->size()); ++i) {
        model_->adoptScreenshot((*urls)[i]);
    }
}

void SupportReportView::openPreview(const fs::path& url) {
    if (!model_->canEditScreenshots()) {
        return;
    }
    const auto& urls = model_->screenshotURLs();
    if (std::find(urls.begin(), urls.end(), url) == urls.end()) {
        return;
    }
    screenshotPreview_ = url;
}

SupportReportView::Review SupportReportView::review() const {
    const auto& m = *model_;
    Review review;
    review.heading = Strings::supportReportHeading(m.category());
    review.appVersion = m.appVersion();
    review.summary = m.summary();
    if (const auto& bundle = m.bundle()) {
        for (const auto& member : bundle->includedFiles) {
            review.fileLines.push_back("\u2022 " + member);
        }
    }
    for (const auto& url : m.screenshotURLs()) {
        review.screenshotNames.push_back(url.filename().string());
    }
    const bool mobile = m.hasMobileEvidence();
    review.sourcesLine =
        mobile ? Strings::supportSourcesCombined() : Strings::supportSourcesDesktopOnly();
    review.showsDesktopOnlyNotice = !mobile;
    const auto& row = supportPlaceOfUseText::zipReport;
    review.sizeLine = Strings::text(
        row, {platform::formatFileByteCount(m.bundle() ? m.bundle()->bytes : 0), m.reportID()});
    review.usageLine = m.attachmentUsage();
    if (m.betaSupportPending() && m.betaSupportReference()) {
        review.pendingNotice =
            Strings::replacingMarkers(Strings::betaSupportPending(), *m.betaSupportReference());
    }
    if (m.isBusy()) {
        review.progress = m.connectionStatus().value_or(Strings::supportSubmitting());
    }
    return review;
}

std::optional<std::string> SupportReportView::portalLink(std::string_view origin) {
    std::string address = std::string(origin) + "/account/support";
    const auto url = platform::Url::parse(address);
    if (!url) {
        return std::nullopt;
    }
    return address;
}

SupportReportView::Success SupportReportView::success() const {
    Success success;
    success.note = Strings::supportLocalFilesDeleted();
    if (const auto& reference = model_->betaSupportReference()) {
        // The reference is the service's text: shown in its display form.
        success.referenceLine = Strings::replacingMarkers(Strings::betaSupportReference(),
                                                             platform::displayText(*reference));
        success.portalLink = portalLink(DeploymentProfile::portalOrigin);
    }
    return success;
}

} // namespace quandrel
