// A window named "Zorvalis" with the title band over a red content, for the X11
// check of the band (titlebar-x11/check): a click on the trailing button prints
// "trailing clicked", and a press on the window "window pressed".
//   QuandrelAppTitlebarHarness

#include "App/Views/Kit/TessalyFonts.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    quandrel::TessalyFonts::initializeKit();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Kit
Window {
    width: 900; height: 540; visible: true; title: "Zorvalis"
    color: "#ff0000"
    // Under the band: tells the check that a press was handled, without a grab.
    MouseArea {
        anchors.fill: parent
        onPressed: mouse => { console.info("window pressed"); mouse.accepted = false }
    }
    TitlebarChrome {
        width: parent.width
        TessalyButton {
            objectName: "trailingButton"; role: "secondary"; text: "Settings"; minimumHeight: 28
            onClicked: console.info("trailing clicked")
        }
    }
})QML",
                      QUrl(QStringLiteral("qrc:/titlebar-x11.qml")));
    std::unique_ptr<QObject> window(component.create());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    return QGuiApplication::exec();
}
