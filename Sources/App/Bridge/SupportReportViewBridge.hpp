#pragma once

// The support report sheet's values for QML, read from its view state on the
// main queue (the application model's executor): one `changed` per burst of
// model changes, however many fields they touched, and every action handed back
// to the view state. The sheet only draws these values.

#include "App/ViewModels/Support/SupportReportView.hpp"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quandrel {

class SupportReportViewBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap report READ report NOTIFY changed)
    Q_PROPERTY(QSizeF size READ size CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    // `visibleFrame`: the main screen's available geometry; none without a screen.
    // `openLink` opens the portal page; it answers whether a handler took it.
    SupportReportViewBridge(std::shared_ptr<SupportReportView> view, std::optional<QSizeF> visibleFrame,
                               std::function<bool(const std::string&)> openLink = {},
                               QObject* parent = nullptr);
    ~SupportReportViewBridge() override;

    QVariantMap report() const { return report_; }
    QSizeF size() const { return size_; }
    QVariantMap texts() const { return texts_; }

    static QVariantMap interfaceTexts();

    // The screenshot chooser: it answers once with the chosen files, none when dismissed.
    using ImageAnswer = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;
    void setImageChooser(std::function<void(ImageAnswer)> chooser) { chooseImages_ = std::move(chooser); }

    Q_INVOKABLE void close();
    Q_INVOKABLE void activatePrimary();
    Q_INVOKABLE void activateBack();
    Q_INVOKABLE void activateRetry();
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void editSummary(const QString& text);
    Q_INVOKABLE void editWhatHappened(const QString& text);
    Q_INVOKABLE void editExpectedResult(const QString& text);
    Q_INVOKABLE void editReproductionSteps(const QString& text);
    Q_INVOKABLE void openPortalLink();
    Q_INVOKABLE void chooseCategory(int index);
    Q_INVOKABLE void chooseFrequency(int index);
    Q_INVOKABLE void chooseImpact(int index);
    Q_INVOKABLE void setIncludeLogs(bool on);
    Q_INVOKABLE void setIncludeSystemSummary(bool on);
    // Screenshots: the chooser, the window capture, removal and the preview sheet.
    Q_INVOKABLE void chooseScreenshots();
    Q_INVOKABLE void captureWindow();
    Q_INVOKABLE void discardUnsent();
    Q_INVOKABLE void removeScreenshot(const QString& path);
    Q_INVOKABLE void openPreview(const QString& path);
    Q_INVOKABLE void closePreview();

signals:
    void changed();

private:
    void read();
    void scheduleChanged();
    // After an action: read now, so the field that typed sees what was stored.
    void readNow();

    std::shared_ptr<SupportReportView> view_;
    std::function<bool(const std::string&)> openLink_;
    std::function<void(ImageAnswer)> chooseImages_;
    // Outlives this bridge: a chooser answering after the sheet went away finds it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QSizeF size_;
    QVariantMap texts_;
    QVariantMap report_;
    bool changePending_ = false;
};

} // namespace quandrel
