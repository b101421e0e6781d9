#include "SupportReportStates.hpp"

#include "QuandrelMacApp/Bridge/MacSupportReportViewBridge.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Support/MacSupportReportView.hpp"

#include <QColor>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace {

using namespace quandrel;
using View = MacSupportReportView;

QString json(const QVariantMap& map) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QStringList list(const std::vector<std::string>& values) {
    QStringList result;
    for (const auto& value : values) {
        result << q(value);
    }
    return result;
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

QVariantMap header(const std::optional<std::string>& stepLine, std::string title = MacStrings::supportReportTitle()) {
    QVariantMap map{{"title", q(title)}};
    if (stepLine) {
        map.insert("stepLine", q(*stepLine));
    }
    return map;
}

QVariantMap button(const std::string& title, bool enabled = true) {
    return {{"title", q(title)}, {"enabled", enabled}};
}

QVariantMap picker(const std::vector<std::string>& options, int chosen) {
    return {{"options", list(options)}, {"chosen", chosen}};
}

QVariantMap describe(QVariantMap extra = {}) {
    QVariantMap map{
        {"appVersion", "1.4.0 (210)"},
        {"summary", ""},
        {"whatHappened", ""},
        {"expectedResult", ""},
        {"screenshotCountLine", q(MacStrings::supportScreenshotCount(0, 4))},
        {"attachmentNote", q(MacStrings::supportScreenshotDefault())},
        {"busy", false},
        {"togglesLocked", false},
        {"includeLogs", true},
        {"includeSystemSummary", true},
        {"category", picker(View::categoryOptions(), 7)},
        {"frequency", picker(View::frequencyOptions(), 0)},
        {"impact", picker(View::impactOptions(), 0)},
        {"screenshots", QVariantList{}},
        {"canAddScreenshots", true},
        {"canEditScreenshots", true},
        {"importsScreenshot", false},
    };
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        map.insert(it.key(), it.value());
    }
    return map;
}

QVariantMap describeReport(QVariantMap values, bool busy = false, std::optional<std::string> banner = {}) {
    QVariantMap report{{"step", "describe"},
                       {"header", header(MacStrings::supportStepDescribe())},
                       {"footer", QVariantMap{{"primary", button(MacStrings::supportPreview(), !busy)}}},
                       {"describe", describe(std::move(values))}};
    if (banner) {
        report.insert("banner", q(*banner));
    }
    return report;
}

QVariantMap reviewReport(QVariantMap review, QVariantMap footer) {
    QVariantMap base{
        {"heading", q(MacStrings::supportReportHeading("Screen sharing"))},
        {"appVersion", "Quandrel 1.4.0 (210)"},
        {"summary", "The shared screen froze after the tablet rotated"},
        {"fileLines", QStringList{"\u2022 report.json", "\u2022 events.jsonl", "\u2022 system-summary.json"}},
        {"screenshotNames", QStringList{"screenshot-1.png"}},
        {"sourcesLine", q(MacStrings::supportSourcesDesktopOnly())},
        {"sizeLine", "ZIP size: 48 KB \u00B7 Report ID: 3F2A9C4E-1B7D-4E0A-9C55-7D8E21B04F6A"},
        {"usageLine", "Attachments: 1.2 MB of 20 MB"},
        {"desktopOnlyNotice", q(MacStrings::supportDesktopOnlyNotice())},
    };
    for (auto it = review.cbegin(); it != review.cend(); ++it) {
        if (it.value().isNull()) {
            base.remove(it.key());
        } else {
            base.insert(it.key(), it.value());
        }
    }
    return {{"step", "review"}, {"header", header(MacStrings::supportStepReview())}, {"footer", footer},
            {"review", base}};
}

QVariantMap reviewFooter(const std::string& primary, bool primaryEnabled, bool backEnabled, bool retry) {
    QVariantMap footer{{"primary", button(primary, primaryEnabled)},
                       {"back", button(MacStrings::supportBackToEdit(), backEnabled)}};
    if (retry) {
        footer.insert("retry", button(MacStrings::supportRetryMobile(), backEnabled));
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
                MacSupportReportContentView {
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
        .arg(json(MacSupportReportViewBridge::interfaceTexts()));
}

} // namespace

void appendSupportReportStates(GalleryStates& states, const QDir&) {
    const auto always = [](QQuickWindow&) { return true; };
    // The pictures live until the gallery ends, outside its output.
    static QTemporaryDir folder;
    const QDir shots(folder.path());
    const QString first = writeShot(shots, QStringLiteral("shot-1.png"), QColor(0x2F, 0x6F, 0xEB));
    const QString second = writeShot(shots, QStringLiteral("shot-2.png"), QColor(0x1E, 0x9E, 0x6A));
    const auto cell = [](const QString& path) {
        return QVariantMap{{"path", path}, {"name", path.section(QLatin1Char('/'), -1)},
                           {"source", QUrl::fromLocalFile(path).toString()}};
    };
    const QVariantList twoCells{cell(first), cell(second)};
    const QVariantMap twoShots{{"screenshots", twoCells},
                               {"screenshotCountLine", q(MacStrings::supportScreenshotCount(2, 4))},
                               {"attachmentNote", q(MacStrings::supportWillAttach(2))},
                               {"summary", "Screen froze after rotating the tablet"}};

    states.push_back({"support-describe-empty", {page(describeReport({})), always}});
    states.push_back({"support-describe-technical-issue",
                      {page(describeReport({{"notice", q(MacStrings::supportTechnicalIssueNotice())},
                                            {"togglesLocked", true},
                                            {"category", picker(View::categoryOptions(), 3)}})),
                       always}});
    states.push_back({"support-describe-thumbnails-719", {page(describeReport(twoShots), 719), always}});
    states.push_back({"support-describe-thumbnails-1000", {page(describeReport(twoShots), 1000), always}});
    states.push_back({"support-describe-error",
                      {page(describeReport({}, false, MacStrings::supportScreenshotInvalid())), always}});
    states.push_back({"support-describe-preparing",
                      {page(describeReport({{"busy", true}, {"canAddScreenshots", false}}, true)), always}});

    states.push_back({"support-review-computer-only",
                      {page(reviewReport({}, reviewFooter(MacStrings::supportSubmitDesktopOnly(), true, true, true))),
                       always}});
    states.push_back(
        {"support-review-with-mobile",
         {page(reviewReport({{"sourcesLine", q(MacStrings::supportSourcesCombined())}, {"desktopOnlyNotice", {}}},
                            reviewFooter(MacStrings::betaSupportSubmit(), true, true, false))),
          always}});
    states.push_back({"support-review-submitting",
                      {page(reviewReport({{"progress", "Uploaded 1 of 3 attachments"}},
                                         reviewFooter(MacStrings::supportSubmitting(), false, false, true))),
                       always}});
    states.push_back(
        {"support-review-pending",
         {page(reviewReport({{"pendingNotice", "Report QDR-2291 is waiting to be sent. Retry to finish it."}},
                            reviewFooter(MacStrings::betaSupportRetry(), true, false, false))),
          always}});
    states.push_back({"support-review-over-budget",
                      {page(reviewReport({{"usageLine", "Attachments: 24.6 MB of 20 MB"}},
                                         reviewFooter(MacStrings::supportSubmitDesktopOnly(), false, true, true))),
                       always}});

    const QVariantMap doneFooter{{"primary", button(MacStrings::commonDone())}};
    states.push_back(
        {"support-success-reference",
         {page({{"step", "success"},
                {"header", header(std::nullopt, MacStrings::supportSubmitted())},
                {"footer", doneFooter},
                {"success", QVariantMap{{"referenceLine", "Support reference: QDR-2291"},
                                        {"portalLink", "https://portal.quandrel.test/account/support"},
                                        {"note", q(MacStrings::supportLocalFilesDeleted())}}}}),
          always}});
    states.push_back({"support-success-plain",
                      {page({{"step", "success"},
                             {"header", header(std::nullopt, MacStrings::supportSubmitted())},
                             {"footer", doneFooter},
                             {"success", QVariantMap{{"note", q(MacStrings::supportLocalFilesDeleted())}}}}),
                       always}});

    states.push_back({"support-preview-image",
                      {page(describeReport({{"screenshots", twoCells}, {"preview", cell(first).value("source")}})),
                       always}});
    states.push_back(
        {"support-preview-failed",
         {page(describeReport({{"preview", QUrl::fromLocalFile(shots.filePath("gone.png")).toString()}})),
          always}});
}
