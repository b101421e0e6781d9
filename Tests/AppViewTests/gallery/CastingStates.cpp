#include "CastingStates.hpp"

#include "App/Presentation/Kit/CameraPurposePicker.hpp"
#include "App/Views/Casting/QtDeviceCastingWindow.hpp"
#include "App/Bridge/CameraPurposePickerValue.hpp"
#include "App/Views/SignaturePad/QtSignaturePadRegionSelector.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

namespace {

using namespace quandrel;

QString json(const QVariantMap& value) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(value)).toJson(QJsonDocument::Compact));
}

// Light on the left, dark on the right.
QString twoAppearances(const QString& body, int height) {
    return QString::fromUtf8(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Kit
Window {
    width: 900; height: %1; visible: true; title: "Casting"
    color: "#7f7f7f"
    Row {
        Repeater {
            model: [TessalyTokens.Light, TessalyTokens.Dark]
            delegate: Rectangle {
                id: side
                required property int modelData
                TessalyTokens.appearance: modelData
                width: 450; height: %1
                color: TessalyTokens.surface
                Item {
                    x: 20; y: 20; width: side.width - 40; height: side.height - 40
                    %2
                }
            }
        }
    }
})QML")
        .arg(height)
        .arg(body);
}

QString picker(bool canUseVirtual, bool direct) {
    const auto value = cameraPurposePickerValue(CameraPurposePicker::presentation(true, canUseVirtual, direct));
    return twoAppearances(QStringLiteral("CameraPurposePicker { width: parent.width; presentation: %1 }")
                              .arg(json(value)),
                          380);
}

QString approvalBody(int contentHeight) {
    return twoAppearances(QStringLiteral(R"(
        Column {
            width: parent.width; spacing: 6
            Text { text: "Content %1 high, limit 290"; color: TessalyTokens.muted }
            Rectangle {
                width: parent.width; height: 292; color: "transparent"; border.color: TessalyTokens.line
                CastingApprovalBody {
                    x: 1; y: 1; width: parent.width - 2; maxHeight: 290
                    contentData: [ Rectangle {
                        width: 408; height: %1
                        gradient: Gradient {
                            GradientStop { position: 0; color: TessalyTokens.accentSoft }
                            GradientStop { position: 1; color: TessalyTokens.accent }
                        }
                        Text { anchors.centerIn: parent; text: "%1 pt of approval content"; color: TessalyTokens.ink }
                    } ]
                }
            }
        })")
                              .arg(contentHeight),
                          360);
}

// Colour bars over a luma ramp, so crops, flips and turns show.
CameraDecodedFrame bars(int width, int height) {
    CameraDecodedFrame frame;
    frame.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, width, height);
    for (int y = 0; y < height; ++y) {
        auto* row = frame.pixelBuffer.plane(0) + std::ptrdiff_t(y) * frame.pixelBuffer.stride(0);
        for (int x = 0; x < width; ++x) {
            row[x] = std::uint8_t(40 + (180 * y) / height);
        }
    }
    static const std::uint8_t uv[][2] = {{90, 240}, {54, 34}, {240, 110}, {128, 128}, {200, 60}, {60, 200}};
    for (int y = 0; y < (height + 1) / 2; ++y) {
        auto* row = frame.pixelBuffer.plane(1) + std::ptrdiff_t(y) * frame.pixelBuffer.stride(1);
        for (int x = 0; x < (width + 1) / 2; ++x) {
            const auto& c = uv[(x * 2 * 6) / width];
            row[2 * x] = c[0];
            row[2 * x + 1] = c[1];
        }
    }
    frame.width = width;
    frame.height = height;
    return frame;
}

bool waitFor(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

struct CastingCase {
    const char* name;
    const char* platform;
    const char* capability;
    bool screen;
    std::optional<CameraContentRect> rect;
    bool interrupted;
    bool menu;
};

} // namespace

void appendCastingStates(GalleryStates& states) {
    const auto always = [](QQuickWindow&) { return true; };
    states.push_back({"picker-watch-chosen", {picker(true, true), always}});
    states.push_back({"picker-virtual-chosen", {picker(true, false), always}});
    states.push_back({"picker-virtual-unavailable", {picker(false, true), always}});
    states.push_back({"approval-body-short", {approvalBody(120), always}});
    states.push_back({"approval-body-scrolling", {approvalBody(500), always}});
}

void renderCastingWindows(QQmlEngine& engine, const QDir& output, QStringList& written, int& failures) {
    const auto mainQueue = std::make_shared<MainQueue>();
    const CastingCase cases[] = {
        {"casting-phone-camera-landscape", "ios", "camera.source.phone.v1", false,
         CameraContentRect{0, 0, 1280, 720, 270}, false, false},
        {"casting-phone-camera-portrait", "ios", "camera.source.phone.v1", false,
         CameraContentRect{438, 0, 404, 720, 0}, false, false},
        {"casting-tablet-camera", "ipados", "camera.source.tablet.v1", false, CameraContentRect{0, 0, 1280, 720, 0},
         false, false},
        {"casting-tablet-screen", "android", "camera.source.tablet.v1", true,
         CameraContentRect{0, 0, 1280, 720, 0}, false, false},
        {"casting-no-content-rect", "android", "camera.source.phone.v1", false, std::nullopt, false, false},
        {"casting-menu-open", "ipados", "camera.source.tablet.v1", true, CameraContentRect{0, 0, 1280, 720, 0},
         false, true},
        {"casting-interrupted", "ipados", "camera.source.tablet.v1", true, CameraContentRect{0, 0, 1280, 720, 0},
         true, true},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        CastingSurface* surface = nullptr;
        auto core = DeviceCastingWindowCore::make(
            DeviceCastingWindow::Configuration::make("Anna\u2019s device", c.platform, {c.capability}, c.screen,
                                                        {}, {}),
            mainQueue,
            [&engine, &surface](const CastingSurfaceSpec& spec, std::weak_ptr<DeviceCastingWindowCore> weak) {
                auto made = std::make_unique<CastingSurface>(engine, spec, std::move(weak));
                surface = made.get();
                return made;
            });
        core->begin("op", "stream");
        auto frame = bars(1280, 720);
        frame.contentRect = c.rect;
        core->publish(frame, "op", "stream");
        // grabWindow renders the scene itself: being on screen is enough.
        const bool shown =
            waitFor([&] { return surface != nullptr && surface->window() != nullptr && surface->window()->isExposed(); });
        if (!shown) {
            std::fprintf(stderr, "%s: the window did not show\n", c.name);
            ++failures;
            continue;
        }
        if (c.interrupted) {
            core->setControlInterrupted();
        }
        QImage image = surface->window()->grabWindow().convertToFormat(QImage::Format_ARGB32);
        if (c.menu) {
            const QPoint at = surface->window()->mapToGlobal(
                QPoint(surface->window()->width() / 2 + 26, surface->window()->height() - 16));
            surface->showControls(at);
            waitFor([&] { return surface->openMenu() != nullptr && surface->openMenu()->isVisible(); });
            if (QMenu* menu = surface->openMenu()) {
                // The menu is a window of its own: drawn beside the casting window.
                const QImage drawn = menu->grab().toImage();
                QImage combined(image.width() + drawn.width() + 16, std::max(image.height(), drawn.height()),
                                QImage::Format_ARGB32);
                combined.fill(QColor(0x7f, 0x7f, 0x7f));
                QPainter painter(&combined);
                painter.drawImage(0, 0, image);
                painter.drawImage(image.width() + 16, 0, drawn);
                painter.end();
                image = combined;
                surface->cancelMenu();
            }
        }
        core->end(std::nullopt, std::nullopt);
        waitFor([&] { return !core->hasWindow(); });
        const QString file = name + ".png";
        if (image.isNull() || !image.save(output.filePath(file))) {
            std::fprintf(stderr, "%s: could not be drawn\n", c.name);
            ++failures;
            continue;
        }
        written << file;
        std::printf("%s\n", qPrintable(output.filePath(file)));
    }

    // The selector's overlay over a still of a monitor.
    QImage still(960, 600, QImage::Format_ARGB32);
    {
        QPainter painter(&still);
        painter.fillRect(still.rect(), QColor(0xF4, 0xD0, 0x3F));
        painter.fillRect(QRect(80, 120, 520, 360), QColor(0xFF, 0xFF, 0xFF));
        painter.fillRect(QRect(80, 120, 520, 28), QColor(0x2B, 0x57, 0x9A));
        painter.setPen(Qt::black);
        painter.drawText(QRect(100, 170, 480, 300), Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("Agreement\n\nSigned: ____________________"));
    }
    const struct {
        const char* name;
        std::optional<platform::Rect> selection;
    } overlays[] = {{"overlay-instruction", std::nullopt},
                    {"overlay-selection", platform::Rect{{180, 300}, {360, 120}}}};
    for (const auto& o : overlays) {
        QImage image(still.size(), QImage::Format_ARGB32);
        QPainter painter(&image);
        SignaturePadRegionPanel::paint(painter, image.size(), still, o.selection);
        painter.end();
        const QString file = QString::fromUtf8(o.name) + ".png";
        if (!image.save(output.filePath(file))) {
            ++failures;
            continue;
        }
        written << file;
        std::printf("%s\n", qPrintable(output.filePath(file)));
    }
}
