#include "SupportReportStates.hpp"

#include "Platform/Dispatch/SerialExecutor.hpp"
#include "App/Bridge/SupportReportViewBridge.hpp"
#include "App/Support/SupportReportViewModel.hpp"
#include "App/Text/Strings.hpp"
#include "App/ViewModels/Support/SupportReportView.hpp"
#include "Workspace/Support/SupportIncidentTracker.hpp"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

using namespace quandrel;

QString json(const QVariantMap& map) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// A screenshot-like picture: a window with a title band and a few blocks.
QString writeShot(const QDir& folder, const QString& name, QColor tint) {
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF5, 0xF7));
    QPainter painter(&image);
    painter.fillRect(0, 0, 1280, 90, tint);
    painter.fillRect(80, 160, 500, 260, tint.lighter(160));
    painter.fillRect(660, 160, 540, 520, QColor(0xDD, 0xE1, 0xE8));
    painter.end();
    const QString path = folder.filePath(name);
    image.save(path, "PNG");
    return path;
}

QVariantMap header(const std::optional<std::string>& stepLine, std::string title = Strings::supportReportTitle()) {
    QVariantMap map{{"title", q(title)}};
    if (stepLine) {
        map.insert("stepLine", q(*stepLine));
    }
    return map;
}

QVariantMap button(const std::string& title, bool enabled = true) {
    return {{"title", q(title)}, {"enabled", enabled}};
}

// A report as the main window opens it: the application's own view model and window
// state over private folders, read through the bridge the sheet uses, so every default,
// text and derived line is the application's. It lives until the gallery ends, with the
// screenshot copies it owns.
class LiveReport {
public:
    explicit LiveReport(const QDir& root, SupportReportLaunchContext context) {
        const std::filesystem::path base = root.path().toStdString();
        SupportReportViewModel::Environment environment;
        environment.executor = executor_;
        environment.dispatchGlobal = [this](platform::QualityOfService, platform::DispatchWork work) {
            pool_.push_back(std::move(work));
        };
        // Nothing is sent from the gallery.
        SupportReportViewModel::SubmissionClient client;
        client.createIssue = [](const auto&, const auto&, const auto&, const auto&, const auto&, const auto&,
                                const auto&) -> BetaSupportIssueResult {
            throw std::runtime_error("the gallery sends nothing");
        };
        client.hasPendingSubmission = [](const std::string&) { return false; };
        environment.client = std::move(client);
        environment.outputRoot = base / "Pending";
        environment.unsentRoot = base / "Unsent";
        environment.screenshotFolder = base / "Screenshots";
        environment.sessionHistory = std::make_shared<WorkspaceSessionHistory>();
        environment.now = [] { return platform::SystemTime(std::chrono::seconds(1'741'944'600)); };
        auto log = std::make_shared<DiagnosticLog>(base / "Logs" / "mac-unified.jsonl");
        model_ = std::make_shared<SupportReportViewModel>(std::move(context), std::nullopt, std::move(log),
                                                             SupportReportViewModel::MobileContributionProvider{},
                                                             SupportReportViewModel::CurrentWorkspaceProvider{},
                                                             std::move(environment));
        view_ = std::make_shared<SupportReportView>(model_, [](bool) {});
    }

    // Runs `body` with the model and its window state on the model's executor.
    template <class Body> LiveReport& apply(Body&& body) {
        executor_->run([&] { body(*model_, *view_); });
        return *this;
    }
    // Lets the model's queued work finish (a review preparation, say).
    LiveReport& settle() {
        while (executor_->runUntilIdle() > 0 || !pool_.empty()) {
            while (!pool_.empty()) {
                auto work = std::move(pool_.front());
                pool_.pop_front();
                work();
            }
        }
        return *this;
    }
    // The values the sheet draws, as its bridge reads them now.
    QVariantMap report() const {
        const SupportReportViewBridge bridge(view_, std::nullopt);
        return bridge.report();
    }

private:
    std::shared_ptr<platform::ManualSerialExecutor> executor_ = std::make_shared<platform::ManualSerialExecutor>();
    std::deque<platform::DispatchWork> pool_;
    std::shared_ptr<SupportReportViewModel> model_;
    std::shared_ptr<SupportReportView> view_;
};

// The report the person opens from the application's menu.
SupportReportLaunchContext manualContext() {
    SupportReportLaunchContext context;
    context.trigger = "manual";
    context.category = Strings::supportCategoryOther();
    context.suggestedSummary = Strings::betaSupportEntrySummary();
    return context;
}

// The report a suggestion opens after repeated failures of the screen share.
SupportReportLaunchContext suggestedContext() {
    SupportReportLaunchContext context;
    context.trigger = std::string(SupportIncidentTracker::repeatedFailureTrigger);
    context.category = Strings::supportCategoryScreen();
    context.suggestedSummary = Strings::supportSuggestionSummary(context.trigger, "Screen sharing failed");
    return context;
}

// A review the application prepared, with some of its values changed for a state the
// gallery cannot reach without a peer or the support service; a null value removes one.
QVariantMap reviewReport(QVariantMap live, const QVariantMap& changes, const QVariantMap& footer = {}) {
    auto review = live.value("review").toMap();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.value().isNull()) {
            review.remove(it.key());
        } else {
            review.insert(it.key(), it.value());
        }
    }
    live.insert("review", review);
    if (!footer.isEmpty()) {
        live.insert("footer", footer);
    }
    return live;
}

QVariantMap reviewFooter(const std::string& primary, bool primaryEnabled, bool backEnabled, bool retry) {
    QVariantMap footer{{"primary", button(primary, primaryEnabled)},
                       {"back", button(Strings::supportBackToEdit(), backEnabled)}};
    if (retry) {
        footer.insert("retry", button(Strings::supportRetryMobile(), backEnabled));
    }
    return footer;
}

// Light on the left, dark on the right, each sheet at `width` by 720.
QString page(const QVariantMap& report, int width = 820, int height = 720) {
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: %2 * 2; height: %3; visible: true; title: "Support report"
    color: "#7f7f7f"
    Row {
        Repeater {
            model: [TessalyTokens.Light, TessalyTokens.Dark]
            delegate: Item {
                required property int modelData
                TessalyTokens.appearance: modelData
                width: %2; height: %3
                SupportReportContentView {
                    anchors.fill: parent
                    report: %1
                    texts: %4
                }
            }
        }
    }
})QML")
        .arg(json(report))
        .arg(width)
        .arg(height)
        .arg(json(SupportReportViewBridge::interfaceTexts()));
}

} // namespace

void appendSupportReportStates(GalleryStates& states, const QDir&) {
    const auto always = [](QQuickWindow&) { return true; };
    // The pictures and the reports' folders live until the gallery ends, outside its output.
    static QTemporaryDir folder;
    static std::deque<LiveReport> reports;
    const QDir shots(folder.path());
    const auto report = [&](SupportReportLaunchContext context) -> LiveReport& {
        const QString root = shots.filePath(QStringLiteral("report-%1").arg(reports.size()));
        QDir().mkpath(root);
        return reports.emplace_back(QDir(root), std::move(context));
    };
    const QString first = writeShot(shots, QStringLiteral("shot-1.png"), QColor(0x2F, 0x6F, 0xEB));
    const QString second = writeShot(shots, QStringLiteral("shot-2.png"), QColor(0x1E, 0x9E, 0x6A));
    const std::filesystem::path firstPath = first.toStdString();
    const std::filesystem::path secondPath = second.toStdString();
    const auto twoShots = [&](SupportReportViewModel& model, SupportReportView& view) {
        model.adoptScreenshot(firstPath);
        model.adoptScreenshot(secondPath);
        view.editSummary("Screen froze after rotating the tablet");
    };

    // The describe step as the application opens it, from its menu and from a suggestion.
    states.push_back({"support-describe-empty", {page(report(manualContext()).report()), always}});
    states.push_back({"support-describe-technical-issue", {page(report(suggestedContext()).report()), always}});
    const auto thumbnails = report(manualContext()).apply(twoShots).report();
    states.push_back({"support-describe-thumbnails-719", {page(thumbnails, 719), always}});
    states.push_back({"support-describe-thumbnails-1000", {page(thumbnails, 1000), always}});
    // A chosen picture larger than the service takes: the model's own error under the step.
    const QString tooLarge = shots.filePath(QStringLiteral("too-large.png"));
    {
        QFile file(tooLarge);
        if (file.open(QIODevice::WriteOnly)) {
            file.resize(6 * 1024 * 1024);
        }
    }
    states.push_back({"support-describe-error",
                      {page(report(manualContext())
                                .apply([&](SupportReportViewModel& model, SupportReportView&) {
                                    model.adoptScreenshot(tooLarge.toStdString());
                                })
                                .report()),
                       always}});
    // Preparing: the review's preparation asked for and not yet done.
    states.push_back({"support-describe-preparing",
                      {page(report(manualContext())
                                .apply([](SupportReportViewModel& model, SupportReportView& view) {
                                    view.editWhatHappened("The shared screen froze after the tablet rotated.");
                                    model.prepareReview();
                                })
                                .report()),
                       always}});

    // The review the application prepares for a computer-only report with one screenshot.
    auto& reviewed = report(suggestedContext());
    reviewed
        .apply([&](SupportReportViewModel& model, SupportReportView&) {
            model.adoptScreenshot(firstPath);
            model.prepareReview();
        })
        .settle();
    const auto computerOnly = reviewed.report();
    states.push_back({"support-review-computer-only", {page(computerOnly), always}});
    states.push_back(
        {"support-review-with-mobile",
         {page(reviewReport(computerOnly,
                            {{"sourcesLine", q(Strings::supportSourcesCombined())}, {"desktopOnlyNotice", {}}},
                            reviewFooter(Strings::betaSupportSubmit(), true, true, false))),
          always}});
    states.push_back({"support-review-submitting",
                      {page(reviewReport(computerOnly, {{"progress", "Uploaded 1 of 3 attachments"}},
                                         reviewFooter(Strings::supportSubmitting(), false, false, true))),
                       always}});
    states.push_back(
        {"support-review-pending",
         {page(reviewReport(computerOnly,
                            {{"pendingNotice", "Report QDR-2291 is waiting to be sent. Retry to finish it."}},
                            reviewFooter(Strings::betaSupportRetry(), true, false, false))),
          always}});
    states.push_back({"support-review-over-budget",
                      {page(reviewReport(computerOnly, {{"usageLine", "Attachments: 24.6 MB of 20 MB"}},
                                         reviewFooter(Strings::supportSubmitDesktopOnly(), false, true, true))),
                       always}});

    const QVariantMap doneFooter{{"primary", button(Strings::commonDone())}};
    states.push_back(
        {"support-success-reference",
         {page({{"step", "success"},
                {"header", header(std::nullopt, Strings::supportSubmitted())},
                {"footer", doneFooter},
                {"success", QVariantMap{{"referenceLine", "Support reference: QDR-2291"},
                                        {"portalLink", "https://portal.quandrel.test/account/support"},
                                        {"note", q(Strings::supportLocalFilesDeleted())}}}}),
          always}});
    states.push_back({"support-success-plain",
                      {page({{"step", "success"},
                             {"header", header(std::nullopt, Strings::supportSubmitted())},
                             {"footer", doneFooter},
                             {"success", QVariantMap{{"note", q(Strings::supportLocalFilesDeleted())}}}}),
                       always}});

    // The preview sheet over the describe step: a screenshot, and one whose file went away.
    states.push_back({"support-preview-image",
                      {page(report(manualContext())
                                .apply([&](SupportReportViewModel& model, SupportReportView& view) {
                                    twoShots(model, view);
                                    view.openPreview(model.screenshotURLs().front());
                                })
                                .report()),
                       always}});
    auto& gone = report(manualContext());
    gone.apply([&](SupportReportViewModel& model, SupportReportView& view) {
        model.adoptScreenshot(secondPath);
        const auto copy = model.screenshotURLs().front();
        std::error_code ignored;
        std::filesystem::remove(copy, ignored);
        view.openPreview(copy);
    });
    states.push_back({"support-preview-failed", {page(gone.report()), always}});
}
