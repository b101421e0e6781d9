// Qt Quick Test of the application's views, offscreen; the views come from the
// same compiled module the application loads.

#include "QuandrelMacApp/Views/Kit/TessalyFonts.hpp"

#include <QQmlEngine>
#include <QtQuickTest>

class ViewTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        quandrel::TessalyFonts::initializeKit();
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(QuandrelMacAppViewTests, ViewTestSetup)

#include "main.moc"
