#include "QuandrelMacApp/ViewModels/Support/MacSupportReportView.hpp"

#include "Platform/Http/Url.hpp"
#include "Platform/Text/ByteCountFormatter.hpp"
#include "Platform/Text/Characters.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "Platform/Text/Unicode.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"
#include "QuandrelMacUnified/Product/MacDeploymentProfile.hpp"

#include <algorithm>

namespace quandrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view manualTrigger = "manual";
constexpr std::string_view unexpectedExitTrigger = "unexpected_exit";

} // namespace

MacSupportReportView::MacSupportReportView(std::shared_ptr<MacSupportReportViewModel> model,
                                           std::function<void(bool)> onClose)
    : model_(std::move(model)), onClose_(std::move(onClose)) {}

MacSupportReportView::Size MacSupportReportView::windowSize(std::optional<Size> visibleFrame) {
    if (!visibleFrame) {
        return {820, 720};
    }
    return {std::min(std::max(visibleFrame->width - 40, 400.0), 820.0),
            std::min(std::max(visibleFrame->height - 60, 400.0), 720.0)};
}

MacSupportReportView::Header MacSupportReportView::header() const {
    switch (model_->step()) {
    case MacSupportReportViewModel::Step::describe:
        return {MacStrings::supportReportTitle(), MacStrings::supportStepDescribe()};
    case MacSupportReportViewModel::Step::review:
        return {MacStrings::supportReportTitle(), MacStrings::supportStepReview()};
    case MacSupportReportViewModel::Step::success:
        break;
    }
    return {MacStrings::supportSubmitted(), std::nullopt};
}

std::optional<std::string> MacSupportReportView::banner() const {
    if (model_->step() == MacSupportReportViewModel::Step::success) {
        return std::nullopt;
    }
    return model_->errorMessage();
}

MacSupportReportView::Footer MacSupportReportView::footer() const {
    const auto& m = *model_;
    Footer footer;
    switch (m.step()) {
    case MacSupportReportViewModel::Step::describe:
        footer.primary = {MacStrings::supportPreview(), m.canReview() && !m.isBusy()};
        break;
    case MacSupportReportViewModel::Step::review: {
        footer.back = Button{MacStrings::supportBackToEdit(), !m.isBusy() && !m.hasPendingSubmission()};
        if (!m.hasMobileEvidence() && !m.hasSubmittedAttempt()) {
            footer.retry = Button{MacStrings::supportRetryMobile(), !m.isBusy()};
        }
        std::string title = m.isBusy()               ? MacStrings::supportSubmitting()
                            : m.betaSupportPending() ? MacStrings::betaSupportRetry()
                            : m.hasMobileEvidence()  ? MacStrings::betaSupportSubmit()
                                                     : MacStrings::supportSubmitDesktopOnly();
        footer.primary = {std::move(title), !m.isBusy() && !m.attachmentBudgetExceeded()};
        break;
    }
    case MacSupportReportViewModel::Step::success:
        footer.primary = {MacStrings::commonDone(), true};
        break;
    }
    return footer;
}

void MacSupportReportView::close() {
    const bool submitted = model_->step() == MacSupportReportViewModel::Step::success;
    model_->cleanup();
    if (onClose_) {
        onClose_(submitted);
    }
}

void MacSupportReportView::activatePrimary() {
    const auto footer = this->footer();
    if (!footer.primary.enabled) {
        return;
    }
    switch (model_->step()) {
    case MacSupportReportViewModel::Step::describe:
        model_->prepareReview();
        break;
    case MacSupportReportViewModel::Step::review:
        model_->submit();
        break;
    case MacSupportReportViewModel::Step::success:
        model_->cleanup();
        if (onClose_) {
            onClose_(true);
        }
        break;
    }
}

void MacSupportReportView::activateBack() {
    const auto footer = this->footer();
    if (footer.back && footer.back->enabled) {
        model_->goBack();
    }
}

void MacSupportReportView::activateRetry() {
    const auto footer = this->footer();
    if (footer.retry && footer.retry->enabled) {
        model_->prepareReview();
    }
}

std::optional<MacSupportReportView::Button> MacSupportReportView::discardUnsentButton() const {
    if (!model_->keepsUnsent() || model_->step() != MacSupportReportViewModel::Step::describe) {
        return std::nullopt;
    }
    return Button{MacStrings::supportUnsentDiscard(), !model_->isBusy()};
}

void MacSupportReportView::discardUnsent() {
    model_->discardUnsent();
}

void MacSupportReportView::disappeared() {
    model_->cleanup();
}

std::optional<std::string> MacSupportReportView::contextNotice() const {
    if (model_->restoredUnsent()) {
        return MacStrings::supportUnsentRestored();
    }
    const auto& trigger = model_->context().trigger;
    if (trigger == manualTrigger) {
        return std::nullopt;
    }
    return trigger == unexpectedExitTrigger ? MacStrings::supportUnexpectedExitNotice()
                                            : MacStrings::supportTechnicalIssueNotice();
}

bool MacSupportReportView::diagnosticTogglesLocked() const {
    return model_->requiresDiagnosticEvidence();
}

std::vector<std::string> MacSupportReportView::categoryOptions() {
    return {MacStrings::supportCategoryDiscovery(), MacStrings::supportCategoryPairing(),
            MacStrings::supportCategoryWorkspace(), MacStrings::supportCategoryScreen(),
            MacStrings::supportCategoryControl(),   MacStrings::supportCategoryFiles(),
            MacStrings::supportCrashCategory(),     MacStrings::supportCategoryOther()};
}

std::vector<std::string> MacSupportReportView::frequencyOptions() {
    return {MacStrings::supportFrequencyFirst(), MacStrings::supportFrequencyOccasional(),
            MacStrings::supportFrequencyOften(), MacStrings::supportFrequencyEveryTime()};
}

std::vector<std::string> MacSupportReportView::impactOptions() {
    return {MacStrings::supportImpactNo(), MacStrings::supportImpactPartial(),
            MacStrings::supportImpactCannotContinue(), MacStrings::supportImpactIntegrity()};
}

std::optional<std::size_t> MacSupportReportView::chosenOption(const std::vector<std::string>& options,
                                                              const std::string& value) {
    const auto found = std::find(options.begin(), options.end(), value);
    if (found == options.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - options.begin());
}

std::string MacSupportReportView::screenshotCountLine() const {
    return MacStrings::supportScreenshotCount(
        static_cast<std::int64_t>(model_->screenshotURLs().size()),
        static_cast<std::int64_t>(MacSupportReportViewModel::maximumScreenshotCount));
}

std::string MacSupportReportView::attachmentNote() const {
    const auto count = model_->screenshotURLs().size();
    if (count == 0) {
        return MacStrings::supportScreenshotDefault();
    }
    return MacStrings::supportWillAttach(static_cast<std::int64_t>(count));
}

std::string MacSupportReportView::limited(std::string_view text, std::size_t maximum) {
    return platform::prefixCharacters(text, maximum);
}

std::string MacSupportReportView::characterCountLine(std::string_view text, std::size_t maximum) {
    return std::to_string(platform::characterCount(text)) + " / " + std::to_string(maximum);
}

void MacSupportReportView::editSummary(std::string_view text) {
    model_->setSummary(limited(text, summaryMaximum));
}
void MacSupportReportView::editWhatHappened(std::string_view text) {
    model_->setWhatHappened(limited(text, whatHappenedMaximum));
}
void MacSupportReportView::editExpectedResult(std::string_view text) {
    model_->setExpectedResult(limited(text, expectedResultMaximum));
}
void MacSupportReportView::editReproductionSteps(std::string_view text) {
    model_->setReproductionSteps(limited(text, reproductionStepsMaximum));
}

void MacSupportReportView::openChooser() {
    if (model_->canAddScreenshots()) {
        importsScreenshot_ = true;
    }
}

void MacSupportReportView::chooserReturned(const std::optional<std::vector<fs::path>>& urls) {
    importsScreenshot_ = false;
    if (!urls) {
        return;
    }
    const std::size_t attached = model_->screenshotURLs().size();
    const std::size_t free = attached >= MacSupportReportViewModel::maximumScreenshotCount
                                 ? 0
                                 : MacSupportReportViewModel::maximumScreenshotCount - attached;
    for (std::size_t i = 0; i < std::min(free, urls->size()); ++i) {
        model_->adoptScreenshot((*urls)[i]);
    }
}

void MacSupportReportView::openPreview(const fs::path& url) {
    if (!model_->canEditScreenshots()) {
        return;
    }
    const auto& urls = model_->screenshotURLs();
    if (std::find(urls.begin(), urls.end(), url) == urls.end()) {
        return;
    }
    screenshotPreview_ = url;
}

MacSupportReportView::Review MacSupportReportView::review() const {
    const auto& m = *model_;
    Review review;
    review.heading = MacStrings::supportReportHeading(m.category());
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
        mobile ? MacStrings::supportSourcesCombined() : MacStrings::supportSourcesDesktopOnly();
    review.showsDesktopOnlyNotice = !mobile;
    const auto& row = supportPlaceOfUseText::zipReport;
    review.sizeLine = MacStrings::text(
        row, {platform::formatFileByteCount(m.bundle() ? m.bundle()->bytes : 0), m.reportID()});
    review.usageLine = m.attachmentUsage();
    if (m.betaSupportPending() && m.betaSupportReference()) {
        review.pendingNotice =
            MacStrings::replacingMarkers(MacStrings::betaSupportPending(), *m.betaSupportReference());
    }
    if (m.isBusy()) {
        review.progress = m.connectionStatus().value_or(MacStrings::supportSubmitting());
    }
    return review;
}

std::optional<std::string> MacSupportReportView::portalLink(std::string_view origin) {
    std::string address = std::string(origin) + "/account/support";
    const auto url = platform::Url::parse(address);
    if (!url) {
        return std::nullopt;
    }
    return address;
}

MacSupportReportView::Success MacSupportReportView::success() const {
    Success success;
    success.note = MacStrings::supportLocalFilesDeleted();
    if (const auto& reference = model_->betaSupportReference()) {
        // The reference is the service's text: shown in its display form.
        success.referenceLine = MacStrings::replacingMarkers(MacStrings::betaSupportReference(),
                                                             platform::displayText(*reference));
        success.portalLink = portalLink(MacDeploymentProfile::portalOrigin);
    }
    return success;
}

} // namespace quandrel
