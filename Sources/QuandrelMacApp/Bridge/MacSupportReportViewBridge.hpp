#pragma once

// The support report sheet's values for QML, read from its view state on the
// main queue (the application model's executor): one `changed` per burst of
// model changes, however many fields they touched, and every action handed back
// to the view state. The sheet only draws these values.

#include "QuandrelMacApp/ViewModels/Support/MacSupportReportView.hpp"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace quandrel {

class MacSupportReportViewBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap report READ report NOTIFY changed)
    Q_PROPERTY(QSizeF size READ size CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    // `visibleFrame`: the main screen's available geometry; none without a screen.
    // `openLink` opens the portal page; it answers whether a handler took it.
    MacSupportReportViewBridge(std::shared_ptr<MacSupportReportView> view, std::optional<QSizeF> visibleFrame,
                               std::function<bool(const std::string&)> openLink = {},
                               QObject* parent = nullptr);
    ~MacSupportReportViewBridge() override;

    QVariantMap report() const { return report_; }
    QSizeF size() const { return size_; }
    QVariantMap texts() const { return texts_; }

    static QVariantMap interfaceTexts();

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

signals:
    void changed();

private:
    void read();
    void scheduleChanged();
    // After an action: read now, so the field that typed sees what was stored.
    void readNow();

    std::shared_ptr<MacSupportReportView> view_;
    std::function<bool(const std::string&)> openLink_;
    QSizeF size_;
    QVariantMap texts_;
    QVariantMap report_;
    bool changePending_ = false;
};

} // namespace quandrel
