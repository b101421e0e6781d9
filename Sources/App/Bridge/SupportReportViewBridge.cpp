#include "QuandrelMacApp/Bridge/MacSupportReportViewBridge.hpp"

#include "QuandrelMacApp/Bridge/MacSupportScreenshotImageProvider.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <QMetaObject>
#include <QStringList>

namespace quandrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QStringList list(const std::vector<std::string>& lines) {
    QStringList result;
    result.reserve(static_cast<qsizetype>(lines.size()));
    for (const auto& line : lines) {
        result << q(line);
    }
    return result;
}

QVariant button(const std::optional<MacSupportReportView::Button>& b) {
    if (!b) {
        return {};
    }
    return QVariantMap{{"title", q(b->title)}, {"enabled", b->enabled}};
}

QString stepName(MacSupportReportViewModel::Step step) {
    switch (step) {
    case MacSupportReportViewModel::Step::describe:
        return QStringLiteral("describe");
    case MacSupportReportViewModel::Step::review:
        return QStringLiteral("review");
    case MacSupportReportViewModel::Step::success:
        break;
    }
    return QStringLiteral("success");
}

QVariantMap picker(const std::vector<std::string>& options, const std::string& value) {
    const auto chosen = MacSupportReportView::chosenOption(options, value);
    return {{"options", list(options)}, {"chosen", chosen ? static_cast<int>(*chosen) : -1}};
}

QVariantList screenshots(const std::vector<std::filesystem::path>& urls) {
    QVariantList cells;
    for (const auto& url : urls) {
        const QString path = QString::fromStdString(url.string());
        cells << QVariantMap{{"path", path},
                             {"name", QString::fromStdString(url.filename().string())},
                             {"source", MacSupportScreenshotImageProvider::source(path)}};
    }
    return cells;
}

} // namespace

MacSupportReportViewBridge::MacSupportReportViewBridge(std::shared_ptr<MacSupportReportView> view,
                                                       std::optional<QSizeF> visibleFrame,
                                                       std::function<bool(const std::string&)> openLink,
                                                       QObject* parent)
    : QObject(parent), view_(std::move(view)), openLink_(std::move(openLink)), texts_(interfaceTexts()) {
    std::optional<MacSupportReportView::Size> frame;
    if (visibleFrame) {
        frame = MacSupportReportView::Size{visibleFrame->width(), visibleFrame->height()};
    }
    const auto size = MacSupportReportView::windowSize(frame);
    size_ = QSizeF(size.width, size.height);
    view_->model()->setWillChange([this] { scheduleChanged(); });
    read();
}

MacSupportReportViewBridge::~MacSupportReportViewBridge() {
    *alive_ = false;
    view_->model()->setWillChange({});
}

QVariantMap MacSupportReportViewBridge::interfaceTexts() {
    return {
        {"windowTitle", q(MacStrings::supportReportTitle())},
        {"close", q(MacStrings::commonClose())},
        {"summaryLabel", q(MacStrings::supportSummaryRequired())},
        {"whatHappenedLabel", q(MacStrings::supportWhatHappened())},
        {"expectedResultLabel", q(MacStrings::supportExpectedResult())},
        {"reproductionStepsLabel", q(MacStrings::supportReproductionSteps())},
        {"problemDetails", q(MacStrings::supportProblemContent())},
        {"appVersionLabel", q(MacStrings::supportAppVersion())},
        {"optionalDetails", q(MacStrings::supportOptionalDetails())},
        {"diagnosticDetails", q(MacStrings::supportDiagnosticDetails())},
        {"betaSupportTitle", q(MacStrings::betaSupportEntryTitle())},
        {"betaSupportNotice", q(MacStrings::betaSupportEntryNotice())},
        {"viewImage", q(MacStrings::supportViewScreenshot())},
        {"reviewContent", q(MacStrings::supportReviewContent())},
        {"outgoingAttachments", q(MacStrings::supportOutgoingAttachments())},
        {"privacyConfirmation", q(MacStrings::supportPrivacyConfirmation())},
        {"privacyText", q(MacStrings::supportPrivacyText())},
        {"categoryLabel", q(MacStrings::supportCategory())},
        {"frequencyLabel", q(MacStrings::supportFrequency())},
        {"impactLabel", q(MacStrings::supportImpact())},
        {"captureWindow", q(MacStrings::supportCaptureWindow())},
        {"chooseImage", q(MacStrings::supportChooseImage())},
        {"openPortal", q(MacStrings::betaSupportCasesButton())},
        {"removeImage", q(MacStrings::supportRemoveImage())},
        {"previewFailed", q(MacStrings::supportScreenshotPreviewFailed())},
        {"previewNeeds", q(MacStrings::supportPreviewNeeds())},
        {"includeLogs", q(MacStrings::supportRecentEvents())},
        {"includeSystemSummary", q(MacStrings::supportSystemSummary())},
        {"diagnosticAttachments", q(MacStrings::supportDiagnosticAttachments())},
    };
}

void MacSupportReportViewBridge::scheduleChanged() {
    // Called before the change: read once the job that makes it has finished.
    if (changePending_) {
        return;
    }
    changePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!changePending_) {
                return;
            }
            changePending_ = false;
            read();
            emit changed();
        },
        Qt::QueuedConnection);
}

void MacSupportReportViewBridge::readNow() {
    if (!changePending_) {
        return;
    }
    changePending_ = false;
    read();
    emit changed();
}

void MacSupportReportViewBridge::read() {
    const auto& view = *view_;
    const auto& model = *view.model();
    const auto header = view.header();
    const auto footer = view.footer();

    QVariantMap headerMap{{"title", q(header.title)}};
    if (header.stepLine) {
        headerMap.insert("stepLine", q(*header.stepLine));
    }
    QVariantMap footerMap{{"primary", button(footer.primary)}};
    if (footer.back) {
        footerMap.insert("back", button(footer.back));
    }
    if (footer.retry) {
        footerMap.insert("retry", button(footer.retry));
    }

    QVariantMap report{{"step", stepName(model.step())}, {"header", headerMap}, {"footer", footerMap}};
    if (const auto banner = view.banner()) {
        report.insert("banner", q(*banner));
    }

    switch (model.step()) {
    case MacSupportReportViewModel::Step::describe: {
        QVariantMap describe{
            {"summary", q(model.summary())},
            {"whatHappened", q(model.whatHappened())},
            {"expectedResult", q(model.expectedResult())},
            {"reproductionSteps", q(model.reproductionSteps())},
            {"reproductionStepsCount",
             q(MacSupportReportView::characterCountLine(model.reproductionSteps(),
                                                        MacSupportReportView::reproductionStepsMaximum))},
            {"appVersion", q(model.appVersion())},
            {"attachmentUsage", q(model.attachmentUsage())},
            {"screenshotCountLine", q(view.screenshotCountLine())},
            {"attachmentNote", q(view.attachmentNote())},
            {"busy", model.isBusy()},
            {"togglesLocked", view.diagnosticTogglesLocked()},
            {"includeLogs", model.includeLogs()},
            {"includeSystemSummary", model.includeSystemSummary()},
            {"category", picker(MacSupportReportView::categoryOptions(), model.category())},
            {"frequency", picker(MacSupportReportView::frequencyOptions(), model.frequency())},
            {"impact", picker(MacSupportReportView::impactOptions(), model.impact())},
            {"screenshots", screenshots(model.screenshotURLs())},
            {"canAddScreenshots", model.canAddScreenshots()},
            {"canEditScreenshots", model.canEditScreenshots()},
            {"importsScreenshot", view.importsScreenshot()},
        };
        if (const auto& preview = view.screenshotPreview()) {
            describe.insert("preview", MacSupportScreenshotImageProvider::source(
                                           QString::fromStdString(preview->string())));
        }
        if (const auto notice = view.contextNotice()) {
            describe.insert("notice", q(*notice));
        }
        if (const auto discard = view.discardUnsentButton()) {
            describe.insert("discardTitle", q(discard->title));
            describe.insert("discardEnabled", discard->enabled);
        }
        report.insert("describe", describe);
        break;
    }
    case MacSupportReportViewModel::Step::review: {
        const auto review = view.review();
        QVariantMap map{
            {"heading", q(review.heading)},
            {"appVersion", q(review.appVersion)},
            {"summary", q(review.summary)},
            {"fileLines", list(review.fileLines)},
            {"screenshotNames", list(review.screenshotNames)},
            {"sourcesLine", q(review.sourcesLine)},
            {"sizeLine", q(review.sizeLine)},
            {"usageLine", q(review.usageLine)},
        };
        if (review.showsDesktopOnlyNotice) {
            map.insert("desktopOnlyNotice", q(MacStrings::supportDesktopOnlyNotice()));
        }
        if (review.pendingNotice) {
            map.insert("pendingNotice", q(*review.pendingNotice));
        }
        if (review.progress) {
            map.insert("progress", q(*review.progress));
        }
        report.insert("review", map);
        break;
    }
    case MacSupportReportViewModel::Step::success: {
        const auto success = view.success();
        QVariantMap map{{"note", q(success.note)}};
        if (success.referenceLine) {
            map.insert("referenceLine", q(*success.referenceLine));
        }
        if (success.portalLink) {
            map.insert("portalLink", q(*success.portalLink));
        }
        report.insert("success", map);
        break;
    }
    }
    report_ = std::move(report);
}

void MacSupportReportViewBridge::close() {
    view_->close();
    readNow();
}

void MacSupportReportViewBridge::activatePrimary() {
    view_->activatePrimary();
    readNow();
}

void MacSupportReportViewBridge::activateBack() {
    view_->activateBack();
    readNow();
}

void MacSupportReportViewBridge::activateRetry() {
    view_->activateRetry();
    readNow();
}

void MacSupportReportViewBridge::disappeared() {
    view_->disappeared();
    readNow();
}

void MacSupportReportViewBridge::editSummary(const QString& text) {
    view_->editSummary(text.toStdString());
    readNow();
}

void MacSupportReportViewBridge::editWhatHappened(const QString& text) {
    view_->editWhatHappened(text.toStdString());
    readNow();
}

void MacSupportReportViewBridge::editExpectedResult(const QString& text) {
    view_->editExpectedResult(text.toStdString());
    readNow();
}

void MacSupportReportViewBridge::editReproductionSteps(const QString& text) {
    view_->editReproductionSteps(text.toStdString());
    readNow();
}

void MacSupportReportViewBridge::openPortalLink() {
    const auto link = view_->success().portalLink;
    if (link && openLink_) {
        openLink_(*link);
    }
}

namespace {
template <typename Set>
void choose(const std::vector<std::string>& options, int index, Set set) {
    if (index >= 0 && static_cast<std::size_t>(index) < options.size()) {
        set(options[static_cast<std::size_t>(index)]);
    }
}
} // namespace

void MacSupportReportViewBridge::chooseCategory(int index) {
    choose(MacSupportReportView::categoryOptions(), index, [this](const std::string& v) {
        view_->model()->setCategory(v);
    });
    readNow();
}

void MacSupportReportViewBridge::chooseFrequency(int index) {
    choose(MacSupportReportView::frequencyOptions(), index, [this](const std::string& v) {
        view_->model()->setFrequency(v);
    });
    readNow();
}

void MacSupportReportViewBridge::chooseImpact(int index) {
    choose(MacSupportReportView::impactOptions(), index, [this](const std::string& v) {
        view_->model()->setImpact(v);
    });
    readNow();
}

void MacSupportReportViewBridge::setIncludeLogs(bool on) {
    if (!view_->diagnosticTogglesLocked()) {
        view_->model()->setIncludeLogs(on);
    }
    readNow();
}

void MacSupportReportViewBridge::setIncludeSystemSummary(bool on) {
    if (!view_->diagnosticTogglesLocked()) {
        view_->model()->setIncludeSystemSummary(on);
    }
    readNow();
}

void MacSupportReportViewBridge::chooseScreenshots() {
    if (view_->importsScreenshot()) {
        return; // one chooser at a time
    }
    view_->openChooser();
    if (!view_->importsScreenshot() || !chooseImages_) {
        view_->chooserReturned(std::nullopt);
        return;
    }
    read();
    emit changed();
    chooseImages_([this, alive = alive_](std::optional<std::vector<std::filesystem::path>> urls) {
        if (!*alive) {
            return;
        }
        view_->chooserReturned(urls);
        changePending_ = true;
        readNow();
    });
}

void MacSupportReportViewBridge::captureWindow() {
    if (view_->model()->canAddScreenshots()) {
        view_->model()->captureApplicationWindow();
    }
    readNow();
}

void MacSupportReportViewBridge::discardUnsent() {
    view_->discardUnsent();
    readNow();
}

void MacSupportReportViewBridge::removeScreenshot(const QString& path) {
    view_->model()->removeScreenshot(std::filesystem::path(path.toStdString()));
    readNow();
}

void MacSupportReportViewBridge::openPreview(const QString& path) {
    view_->openPreview(std::filesystem::path(path.toStdString()));
    read();
    emit changed();
}

void MacSupportReportViewBridge::closePreview() {
    view_->closePreview();
    read();
    emit changed();
}

} // namespace quandrel
