// The signature panel's "Select signing area" on a real X server with openbox and
// a second monitor "Side": the button, clicked through the X server, opens the
// signing-region selector over each monitor; Escape closes it and nothing starts.

#include "Platform/Dispatch/SerialExecutor.hpp"
#include "App/Bridge/HomeViewBridge.hpp"
#include "App/Views/Kit/TessalyFonts.hpp"
#include "App/Views/SignaturePad/QtSignaturePadRegionSelector.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quandrel {
namespace {

bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(20000);
}

// The model's signature-pad port, its starts counted.
struct CountingSignaturePadOperations final : AppSignaturePadOperations {
    std::shared_ptr<platform::ManualSerialExecutor> queue =
        std::make_shared<platform::ManualSerialExecutor>();
    int starts = 0;
    std::shared_ptr<platform::SerialExecutor> executor() const override { return queue; }
    bool canStartSignaturePad() const override { return true; }
    void startSignaturePad(const platform::Rect&, std::uint32_t, std::optional<std::int32_t>) override {
        ++starts;
    }
    void stopSignaturePad(const std::string&, const std::optional<BackgroundExactOwner>&) override {}
};

// The panels' bridge as far as the signature button reaches: the real view over
// the real selector, its place on the registration, the model's start recorded.
class PanelsView final : public QObject {
    Q_OBJECT
public:
    PanelsView() {
        view.signaturePad().setRegionSelector(std::make_shared<SignaturePadRegionSelector>(selectorPort),
                                              &QtSignaturePadRegionSelectorPort::targetScreens);
        static_cast<HomeSignaturePadPlace&>(view).connect(model);
    }
    Q_INVOKABLE void pressFeature(const QString& feature, const QString& action) {
        AppFeatureList::press(view, feature.toStdString(), action.toStdString(), inputs);
    }
    // The signature panels as the page's value, drawn through the registration.
    QVariantMap draw() {
        for (const auto& [name, value] : AppFeatureList::workspacePanels(view, inputs)) {
            if (name == "signature") {
                return HomeViewBridge::slotValue(value).toMap();
            }
        }
        return {};
    }

    std::shared_ptr<QtSignaturePadRegionSelectorPort> selectorPort =
        std::make_shared<QtSignaturePadRegionSelectorPort>();
    HomeView view;
    HomeView::WorkspaceInputs inputs;
    std::shared_ptr<CountingSignaturePadOperations> model =
        std::make_shared<CountingSignaturePadOperations>();
};

HomeView::WorkspaceInputs startableInputs() {
    HomeView::WorkspaceInputs in;
    in.screenSnapshot = ScreenSnapshot{};
    in.featureSnapshot.capabilities.canHostSignaturePad = true;
    return in;
}

TEST(SignaturePanelsOnX11, SelectSigningAreaOpensTheSelectorOverEachMonitorAndEscapeStartsNothing) {
    PanelsView panels;
    panels.inputs = startableInputs();
    const auto monitors = QtSignaturePadRegionSelectorPort::targetScreens();
    ASSERT_EQ(monitors.size(), 2u) << "the harness adds the monitor Side beside Main";

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    const auto value = QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(panels.draw())).toJson(QJsonDocument::Compact));
    component.setData(QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    x: 100; y: 100; width: 900; height: 360; visible: true; title: "Zorvalis"
    property alias panels: panels
    SignatureTaskPanels { id: panels; x: 24; y: 24; width: parent.width - 48; value: %1 }
})QML")
                          .arg(value)
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/task-panels.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << qPrintable(component.errorString());
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_NE(window, nullptr);
    object->property("panels").value<QObject*>()->setProperty("view", QVariant::fromValue<QObject*>(&panels));
    ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));

    auto* button = object->findChild<QQuickItem*>(QStringLiteral("signature-pad.intent.start"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(waitFor([&] { return button->width() > 0; }));
    const auto centre = button->mapToGlobal(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});

    // One panel over each monitor, each on its own monitor.
    ASSERT_TRUE(waitFor([&] {
        const auto& shown = panels.selectorPort->panels();
        if (shown.size() != monitors.size()) {
            return false;
        }
        for (const auto& panel : shown) {
            if (!panel || !panel->isExposed()) {
                return false;
            }
        }
        return true;
    }));
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& panel = panels.selectorPort->panels()[i];
        EXPECT_EQ(panel->target(), monitors[i]);
        EXPECT_EQ(panel->geometry().x(), static_cast<int>(monitors[i].frame.origin.x));
    }

    xdotool({"mousemove", "2500", "700"});
    ASSERT_TRUE(waitFor([&] { return panels.selectorPort->panels().back()->isActive(); }));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitFor([&] {
        for (const auto& panel : panels.selectorPort->panels()) {
            if (panel && panel->isVisible()) {
                return false;
            }
        }
        return true;
    }));
    EXPECT_EQ(panels.model->queue->runUntilIdle(), 0u);
    EXPECT_EQ(panels.model->starts, 0);
}

} // namespace
} // namespace quandrel

int main(int argc, char** argv) {
    qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    QApplication app(argc, argv);
    quandrel::TessalyFonts::initializeKit();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "main.moc"
