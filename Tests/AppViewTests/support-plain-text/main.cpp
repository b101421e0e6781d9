// The support report draws what the model and the support service hand it as
// the characters they are made of: a reference, banner, summary, category or
// file name written as an image tag shows those characters and fetches nothing.
// A rich-text line beside the sheet fetches from the same listener, so the test
// knows when a fetch would have arrived.

#include "App/Views/Kit/TessalyFonts.hpp"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quandrel {
namespace {

// A TCP listener on 127.0.0.1 that reports the first request line of every connection.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0) {
            throw std::runtime_error("listener");
        }
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() {
        for (const auto& c : connections_) {
            ::close(c.fd);
        }
        ::close(fd_);
    }
    int port() const { return port_; }

    // Accepts what waits and reads what the connections sent; the request lines seen so far.
    std::vector<std::string> poll() {
        for (;;) {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0) {
                break;
            }
            connections_.push_back({client, {}});
        }
        std::vector<std::string> lines;
        for (auto& c : connections_) {
            char buffer[512];
            ssize_t n = 0;
            while ((n = ::recv(c.fd, buffer, sizeof buffer, 0)) > 0) {
                c.received.append(buffer, static_cast<std::size_t>(n));
            }
            lines.push_back(c.received.substr(0, c.received.find("\r\n")));
        }
        return lines;
    }

private:
    struct Connection {
        int fd;
        std::string received;
    };
    int fd_ = -1;
    int port_ = 0;
    std::vector<Connection> connections_;
};

// Repeater delegates are not QObject children of the page: search the item tree.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}


TEST(SupportReportPlainText, MarkupInModelTextsShowsItsCharactersAndFetchesNothing) {
    Listener listener;
    const std::string origin = "http://127.0.0.1:" + std::to_string(listener.port());
    const auto tag = [&](const char* path) { return QString::fromStdString("<img src=\"" + origin + path + "\">"); };

    const QVariantMap success{{"step", "success"},
                              {"header", QVariantMap{{"title", "Issue submitted"}}},
                              {"success", QVariantMap{{"referenceLine", tag("/reference")}, {"note", "n"}}}};
    const QVariantMap review{
        {"step", "review"},
        {"header", QVariantMap{{"title", "Report an issue"}}},
        {"banner", tag("/banner")},
        {"review", QVariantMap{{"heading", tag("/heading")},
                               {"summary", tag("/summary")},
                               {"fileLines", QStringList{tag("/file")}},
                               {"screenshotNames", QStringList{tag("/shot")}}}}};
    const QString qml = QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
Window {
    width: 1640; height: 740; visible: true
    SupportReportContentView { objectName: "success"; width: 820; height: 720; report: %1 }
    SupportReportContentView { objectName: "review"; x: 820; width: 820; height: 720; report: %2 }
    Text { objectName: "control"; y: 724; textFormat: Text.RichText; text: '<img src="%3/control">' }
})QML")
                            .arg(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(success)).toJson(
                                     QJsonDocument::Compact)),
                                 QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(review)).toJson(
                                     QJsonDocument::Compact)),
                                 QString::fromStdString(origin));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/support-plain-text.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_NE(window, nullptr);

    // The rich-text line's fetch arrives; one for the sheet would have been asked for first.
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        lines = listener.poll();
        if (std::find(lines.begin(), lines.end(), "GET /control HTTP/1.1") != lines.end()) {
            break;
        }
    }
    ASSERT_NE(std::find(lines.begin(), lines.end(), "GET /control HTTP/1.1"), lines.end());
    for (const auto& line : listener.poll()) {
        EXPECT_EQ(line, "GET /control HTTP/1.1");
    }

    auto* successView = findItem(window->contentItem(), QStringLiteral("success"));
    auto* reviewView = findItem(window->contentItem(), QStringLiteral("review"));
    ASSERT_NE(successView, nullptr);
    ASSERT_NE(reviewView, nullptr);
    auto* reference = findItem(successView, QStringLiteral("supportReport.reference"));
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->property("text").toString(), tag("/reference"));
    EXPECT_EQ(reference->property("textFormat").toInt(), static_cast<int>(Qt::PlainText));
    auto* banner = findItem(reviewView, QStringLiteral("supportReport.bannerText"));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->property("text").toString(), tag("/banner"));
}

} // namespace
} // namespace quandrel

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) {
        qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    }
    QGuiApplication app(argc, argv);
    quandrel::TessalyFonts::initializeKit();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
