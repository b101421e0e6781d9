#include "App/Bridge/SupportReportViewBridge.hpp"

#include "App/Bridge/SupportScreenshotImageProvider.hpp"
#include "App/Text/Strings.hpp"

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

QVariant button(const std::optional<SupportReportView::Button>& b) {
    if (!b) {
        return {};
    }
    return QVariantMap{{"title", q(b->title)}, {"enabled", b->enabled}};
}

QString stepName(SupportReportViewModel::Step step) {
    switch (step) {
    case SupportReportViewModel::Step::describe:
        return QStringLiteral("describe");
    case SupportReportViewModel::Step::review:
        return QStringLiteral("review");
    case SupportReportViewModel::Step::success:
        break;
    }
    return QStringLiteral("success");
}

QVariantMap picker(const std::vector<std::string>& options, const std::string& value) {
    const auto chosen = SupportReportView::chosenOption(options, value);
    return {{"options", list(options)}, {"chosen", chosen ? static_cast<int>(*chosen) : -1}};
}

QVariantList screenshots(const std::vector<std::filesystem::path>& urls) {
    QVariantList cells;
    for (const auto& url : urls) {
        const QString path = QString::fromStdString(url.string());
        cells << QVariantMap{{"path", path},
                             {"name", QString::fromStdString(url.filename().string())},
                             {"source", SupportScreenshotImageProvider::source(path)}};
    }
    return cells;
}

} // namespace

SupportReportViewBridge::SupportReportViewBridge(std::shared_ptr<SupportReportView> view,
                                                       std::optional<QSizeF> visibleFrame,
                                                       std::function<bool(const std::string&)> openLink,
                                                       QObject* parent)
    : QObject(parent), view_(std::move(view)), openLink_(std::move(openLink)), texts_(interfaceTexts()) {
    std::optional<SupportReportView::Size> frame;
    if (visibleFrame) {
        frame = SupportReportView::Size{visibleFrame->width(), visibleFrame->height()};
    }
    const auto size = SupportReportView::windowSize(frame);
    size_ = QSizeF(size.width, size.height);
    view_->model()->setWillChange([this] { scheduleChanged(); });
    read();
}

SupportReportViewBridge::~SupportReportViewBridge() {
    *alive_ = false;
    view_->model()->setWillChange({});
}

QVariantMap SupportReportViewBridge::interfaceTexts() {
    return {
        {"windowTitle", q(Strings::supportReportTitle())},
        {"close", q(Strings::commonClose())},
        {"summaryLabel", q(Strings::supportSummaryRequired())},
        {"whatHappenedLabel", q(Strings::supportWhatHappened())},
        {"expectedResultLabel", q(Strings::supportExpectedResult())},
        {"reproductionStepsLabel", q(Strings::supportReproductionSteps())},
        {"problemDetails", q(Strings::supportProblemContent())},
        {"appVersionLabel", q(Strings::supportAppVersion())},
        {"optionalDetails", q(Strings::supportOptionalDetails())},
        {"diagnosticDetails", q(Strings::supportDiagnosticDetails())},
        {"betaSupportTitle", q(Strings::betaSupportEntryTitle())},
        {"betaSupportNotice", q(Strings::betaSupportEntryNotice())},
        {"viewImage", q(Strings::supportViewScreenshot())},
        {"reviewContent", q(Strings::supportReviewContent())},
        {"outgoingAttachments", q(Strings::supportOutgoingAttachments())},
        {"privacyConfirmation", q(Strings::supportPrivacyConfirmation())},
        {"privacyText", q(Strings::supportPrivacyText())},
        {"categoryLabel", q(Strings::supportCategory())},
        {"frequencyLabel", q(Strings::supportFrequency())},
        {"impactLabel", q(Strings::supportImpact())},
        {"captureWindow", q(Strings::supportCaptureWindow())},
        {"chooseImage", q(Strings::supportChooseImage())},
        {"openPortal", q(Strings::betaSupportCasesButton())},
        {"removeImage", q(Strings::supportRemoveImage())},
        {"previewFailed", q(Strings::supportScreenshotPreviewFailed())},
        {"previewNeeds", q(Strings::supportPreviewNeeds())},
        {"includeLogs", q(Strings::supportRecentEvents())},
        {"includeSystemSummary", q(Strings::supportSystemSummary())},
        {"diagnosticAttachments", q(Strings::supportDiagnosticAttachments())},
    };
}

void SupportReportViewBridge::scheduleChanged() {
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

void SupportReportViewBridge::readNow() {
    if (!changePending_) {
        return;
    }
    changePending_ = false;
    read();
    emit changed();
}

void SupportReportViewBridge::read() {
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
    case SupportReportViewModel::Step::describe: {
        QVariantMap describe{
            {"summary", q(model.summary())},
            {"whatHappened", q(model.whatHappened())},
            {"expectedResult", q(model.expectedResult())},
            {"reproductionSteps", q(model.reproductionSteps())},
            {"reproductionStepsCount",
             q(SupportReportView::characterCountLine(model.reproductionSteps(),
                                                        SupportReportView::reproductionStepsMaximum))},
            {"appVersion", q(model.appVersion())},
            {"attachmentUsage", q(model.attachmentUsage())},
            {"screenshotCountLine", q(view.screenshotCountLine())},
            {"attachmentNote", q(view.attachmentNote())},
            {"busy", model.isBusy()},
            {"togglesLocked", view.diagnosticTogglesLocked()},
            {"includeLogs", model.includeLogs()},
            {"includeSystemSummary", model.includeSystemSummary()},
            {"category", picker(SupportReportView::categoryOptions(), model.category())},
            {"frequency", picker(SupportReportView::frequencyOptions(), model.frequency())},
            {"impact", picker(SupportReportView::impactOptions(), model.impact())},
            {"screenshots", screenshots(model.screenshotURLs())},
            {"canAddScreenshots", model.canAddScreenshots()},
            {"canEditScreenshots", model.canEditScreenshots()},
            {"importsScreenshot", view.importsScreenshot()},
        };
        if (const auto& preview = view.screenshotPreview()) {
            describe.insert("preview", SupportScreenshotImageProvider::source(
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
    case SupportReportViewModel::Step::review: {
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
            map.insert("desktopOnlyNotice", q(Strings::supportDesktopOnlyNotice()));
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
    case SupportReportViewModel::Step::success: {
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

void SupportReportViewBridge::close() {
    view_->close();
    readNow();
}

void SupportReportViewBridge::activatePrimary() {
    view_->activatePrimary();
    readNow();
}

void SupportReportViewBridge::activateBack() {
    view_->activateBack();
    readNow();
}

void SupportReportViewBridge::activateRetry() {
    view_->activateRetry();
    readNow();
}

void SupportReportViewBridge::disappeared() {
    view_->disappeared();
    readNow();
}

void SupportReportViewBridge::editSummary(const QString& text) {
    view_->editSummary(text.toStdString());
    readNow();
}

void SupportReportViewBridge::editWhatHappened(const QString& text) {
    view_->editWhatHappened(text.toStdString());
    readNow();
}

void SupportReportViewBridge::editExpectedResult(const QString& text) {
    view_->editExpectedResult(text.toStdString());
    readNow();
}

void SupportReportViewBridge::editReproductionSteps(const QString& text) {
    view_->editReproductionSteps(text.toStdString());
    readNow();
}

void SupportReportViewBridge::openPortalLink() {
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

void SupportReportViewBridge::chooseCategory(int index) {
    choose(SupportReportView::categoryOptions(), index, [this](const std::string& v) {
        view_->model()->setCategory(v);
    });
    readNow();
}

void SupportReportViewBridge::chooseFrequency(int index) {
    choose(SupportReportView::frequencyOptions(), index, [this](const std::string& v) {
        view_->model()->setFrequency(v);
    });
    readNow();
}

void SupportReportViewBridge::chooseImpact(int index) {
    choose(SupportReportView::impactOptions(), index, [this](const std::string& v) {
        view_->model()->setImpact(v);
    });
    readNow();
}

void SupportReportViewBridge::setIncludeLogs(bool on) {
    if (!view_->diagnosticTogglesLocked()) {
        view_->model()->setIncludeLogs(on);
    }
    readNow();
}

void SupportReportViewBridge::setIncludeSystemSummary(bool on) {
    if (!view_->diagnosticTogglesLocked()) {
        view_->model()->setIncludeSystemSummary(on);
    }
    readNow();
}

void SupportReportViewBridge::chooseScreenshots() {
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

void SupportReportViewBridge::captureWindow() {
    if (view_->model()->canAddScreenshots()) {
        view_->model()->captureApplicationWindow();
    }
    readNow();
}

void SupportReportViewBridge::discardUnsent() {
    view_->discardUnsent();
    readNow();
}

void SupportReportViewBridge::removeScreenshot(const QString& path) {
    view_->model()->removeScreenshot(std::filesystem::path(path.toStdString()));
    readNow();
}

void SupportReportViewBridge::openPreview(const QString& path) {
    view_->openPreview(std::filesystem::path(path.toStdString()));
    read();
    emit changed();
}

void SupportReportViewBridge::closePreview() {
    view_->closePreview();
    read();
    emit changed();
}

} // namespace quandrel
