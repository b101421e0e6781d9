#pragma once

// The support report sheet of the main window: while the model holds a report
// context it shows one window-modal sheet for it, centred over the main window
// and sized for the main screen; a new context gives a new sheet, and the context
// going away takes the sheet away. Main queue only.

#include "App/Bridge/SupportReportViewBridge.hpp"
#include "App/Model/AppModel.hpp"
#include "App/Support/SupportReportViewModel.hpp"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSizeF>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QQmlEngine;
class QWindow;

namespace quandrel {

class AppModelChanges;

class SupportReportPresenter final : public QObject {
    Q_OBJECT

public:
    struct Ports {
        std::function<QWindow*()> mainWindow;
        // Opens the portal page; false when no handler took it.
        std::function<bool(const std::string&)> openLink;
        std::filesystem::path chooserStartFolder;
    };

    SupportReportPresenter(QQmlEngine& engine, std::shared_ptr<AppModel> model,
                                std::shared_ptr<AppModelChanges> changes, Ports ports,
                                QObject* parent = nullptr);
    ~SupportReportPresenter() override;

    // The sheet while it is shown.
    QQuickWindow* window() const { return window_; }

    // The picture a report attaches: the sheet's parent, else the main window, else
    // the first visible top-level window that is not a sheet; the scene only.
    static SupportReportViewModel::WindowCapture captureApplicationWindow();
    // The visible frame of the focus window's screen, else the primary's; none without one.
    static std::optional<QSizeF> mainScreenVisibleFrame();

private:
    void scheduleSync();
    void sync();
    void open(const SupportReportLaunchContext& context);
    void closeSheet();

    QQmlEngine& engine_;
    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AppModelChanges> changes_;
    Ports ports_;
    std::uint64_t subscription_ = 0;
    bool syncPending_ = false;
    std::optional<SupportReportLaunchContext> shown_;
    QPointer<QQuickWindow> window_;
    QPointer<SupportReportViewBridge> bridge_;
};

} // namespace quandrel
