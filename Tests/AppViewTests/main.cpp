// Qt Quick Test of the application's views, offscreen; the views come from the
// same compiled module the application loads.

#include "App/Views/Kit/TessalyFonts.hpp"
#include "TestSupport/FakeDesktopPortal.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

// The desktop portal, faked on the private session bus the bus entry runs on.
class FakePortal : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QString failure() const { return QString::fromStdString(portal_.failure()); }
    Q_INVOKABLE void setColorScheme(int scheme) {
        portal_.setColorScheme(static_cast<std::uint32_t>(scheme));
    }
    Q_INVOKABLE void setEnableAnimations(bool enabled) { portal_.setEnableAnimations(enabled); }

private:
    quandrel::testing::FakeDesktopPortal portal_;
};

class ViewTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        quandrel::TessalyFonts::initializeKit();
        engine->addImportPath(QStringLiteral("qrc:/"));
        if (qEnvironmentVariableIsSet("QUANDREL_PRIVATE_SESSION_BUS") && portal_ == nullptr) {
            portal_ = std::make_unique<FakePortal>();
        }
        engine->rootContext()->setContextProperty(QStringLiteral("fakePortal"), portal_.get());
    }

private:
    std::unique_ptr<FakePortal> portal_;
};

QUICK_TEST_MAIN_WITH_SETUP(QuandrelAppViewTests, ViewTestSetup)

#include "main.moc"
