#include "App/Views/Support/SupportReportPresenter.hpp"

#include "App/Bridge/SupportReportViewBridge.hpp"
#include "App/Bridge/AppShellModel.hpp"
#include "App/ViewModels/Support/SupportReportView.hpp"
#include "App/Views/QtFileChooser.hpp"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>

#include <cstdio>

namespace quandrel {

namespace {

constexpr const char* sheetName = "supportReportWindow";

bool isSheet(const QWindow* window) {
    return window->objectName() == QLatin1String(sheetName);
}

} // namespace

SupportReportPresenter::SupportReportPresenter(QQmlEngine& engine,
                                                         std::shared_ptr<AppModel> model,
                                                         std::shared_ptr<AppModelChanges> changes, Ports ports,
                                                         QObject* parent)
    : QObject(parent), engine_(engine), model_(std::move(model)), changes_(std::move(changes)),
      ports_(std::move(ports)) {
    if (changes_) {
        subscription_ = changes_->subscribe([this] { scheduleSync(); });
    }
    scheduleSync();
}

SupportReportPresenter::~SupportReportPresenter() {
    if (changes_) {
        changes_->unsubscribe(subscription_);
    }
    if (window_) {
        window_->hide();
        delete window_;
    }
    delete bridge_;
}

void SupportReportPresenter::scheduleSync() {
    // Called before the change: look once the change is made.
    if (syncPending_) {
        return;
    }
    syncPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            syncPending_ = false;
            sync();
        },
        Qt::QueuedConnection);
}

void SupportReportPresenter::sync() {
    const auto& context = model_->supportReportContext();
    if (shown_ && context != shown_) {
        closeSheet();
    }
    if (context && !shown_) {
        open(*context);
    }
}

void SupportReportPresenter::open(const SupportReportLaunchContext& context) {
    auto viewModel = model_->makeSupportReportViewModel(context);
    if (!viewModel) {
        // The model has posted its notice; a sheet with nothing in it would only
        // stand in the way of reading it.
        model_->finishSupportReport(false);
        return;
    }
    std::weak_ptr<AppModel> weakModel = model_;
    auto view = std::make_shared<SupportReportView>(std::move(viewModel), [weakModel](bool submitted) {
        if (const auto model = weakModel.lock()) {
            model->finishSupportReport(submitted);
        }
    });
    auto* bridge = new SupportReportViewBridge(std::move(view), mainScreenVisibleFrame(), ports_.openLink);
    auto chooser = std::make_shared<QtFileChooser>(
        ports_.chooserStartFolder,
        QStringList{QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")},
        []() -> QWindow* {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                if (isSheet(window) && window->isVisible()) {
                    return window;
                }
            }
            return nullptr;
        });
    bridge->setImageChooser([chooser](SupportReportViewBridge::ImageAnswer answer) {
        chooser->chooseFiles({}, std::move(answer));
    });

    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Quandrel/Views/SupportReportWindow.qml")));
    QObject* made =
        component.createWithInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue<QObject*>(bridge)}});
    auto* window = qobject_cast<QQuickWindow*>(made);
    if (window == nullptr) {
        std::fprintf(stderr, "quandrel: the support report sheet could not be made: %s\n",
                     qPrintable(component.errorString()));
        delete made;
        delete bridge;
        model_->finishSupportReport(false);
        return;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    shown_ = context;
    window_ = window;
    bridge_ = bridge;
    if (QWindow* main = ports_.mainWindow ? ports_.mainWindow() : nullptr) {
        QMetaObject::invokeMethod(window, "placeOver", Q_ARG(QVariant, QVariant::fromValue<QObject*>(main)));
    }
    window->show();
    window->requestActivate();
}

void SupportReportPresenter::closeSheet() {
    shown_.reset();
    // Hiding tells the view it went away (its cleanup); the bridge outlives the window.
    if (window_) {
        window_->hide();
        window_->deleteLater();
    }
    if (bridge_) {
        bridge_->deleteLater();
    }
    window_ = nullptr;
    bridge_ = nullptr;
}

std::optional<QSizeF> SupportReportPresenter::mainScreenVisibleFrame() {
    QScreen* screen = QGuiApplication::focusWindow() != nullptr ? QGuiApplication::focusWindow()->screen()
                                                                : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return std::nullopt;
    }
    return QSizeF(screen->availableGeometry().size());
}

SupportReportViewModel::WindowCapture SupportReportPresenter::captureApplicationWindow() {
    using Capture = SupportReportViewModel::WindowCapture;
    const auto windows = QGuiApplication::topLevelWindows();
    QQuickWindow* target = nullptr;
    for (QWindow* window : windows) {
        if (isSheet(window) && window->isVisible()) {
            target = qobject_cast<QQuickWindow*>(window->transientParent());
            break;
        }
    }
    for (QWindow* window : windows) {
        if (target == nullptr && window->objectName() == QLatin1String("main") && window->isVisible()) {
            target = qobject_cast<QQuickWindow*>(window);
        }
    }
    for (QWindow* window : windows) {
        if (target == nullptr && window->isVisible() && !isSheet(window) && window->modality() == Qt::NonModal) {
            target = qobject_cast<QQuickWindow*>(window);
        }
    }
    if (target == nullptr) {
        return {Capture::Outcome::noWindow, {}};
    }
    // The scene alone: no frame, and nothing another program draws over it.
    const QImage image = target->grabWindow();
    if (image.isNull()) {
        return {Capture::Outcome::noBitmap, {}};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return {Capture::Outcome::picture, {}};
    }
    return {Capture::Outcome::picture, Bytes(bytes.begin(), bytes.end())};
}

} // namespace quandrel
