// The casting window and the signing-region selector on a real X server with
// openbox (scripts/run-with-xvfb, scripts/run-with-openbox), a second monitor
// "Side" beside "Main". Frames come from an ffmpeg-made stream through the
// camera decoder; the pointer and keys go through the X server (xdotool);
// pixels are read back from the framebuffer.

#include "CoreTests/Camera/CameraTestSupport.hpp"
#include "App/Bridge/MainQueue.hpp"
#include "App/Views/Casting/QtDeviceCastingWindow.hpp"
#include "App/Views/Kit/TessalyFonts.hpp"
#include "App/Views/SignaturePad/QtSignaturePadRegionSelector.hpp"
#include "WorkspaceTests/CameraMediaTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/X11Painter.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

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

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

void xdotool(const QStringList& arguments) {
    run(QStringLiteral("xdotool"), arguments);
}

QString property(WId window, const char* name) {
    return run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QString::fromLatin1(name)});
}

// The id in "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1e00007".
unsigned long activeWindow() {
    const QString text = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    const auto at = text.lastIndexOf(QStringLiteral("0x"));
    return at < 0 ? 0 : text.mid(at).trimmed().toULong(nullptr, 16);
}

bool mapped(WId window) {
    return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)})
        .contains(QStringLiteral("IsViewable"));
}

// A pixel of the framebuffer, as another application would read it.
QRgb pixel(int x, int y) {
    return QGuiApplication::primaryScreen()->grabWindow(0, x, y, 1, 1).toImage().pixel(0, 0) & 0xFFFFFFu;
}

bool near(QRgb a, QRgb b, int tolerance = 6) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

std::uint32_t atom(const char* name) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name),
                                        nullptr);
    const std::uint32_t value = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    xcb_disconnect(connection);
    return value;
}

// Where the X server has the window now, frame parents included. A window manager
// moving a window tells the client only when the move ends; the server knows at once.
QPoint serverPosition(WId window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto* reply = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, xcb_window_t(window), root, 0, 0), nullptr);
    const QPoint position = reply != nullptr ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
    std::free(reply);
    xcb_disconnect(connection);
    return position;
}

// ---- The casting window ----

using Call = std::pair<std::string, std::string>;

class CastingOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        engine.addImportPath(QStringLiteral("qrc:/"));
        auto configuration = DeviceCastingWindow::Configuration::make(
            "Anna's tablet", "ipados", {"camera.source.tablet.v1"}, false,
            [this](const std::string& o, const std::string& s) { stops.emplace_back(o, s); },
            [this](const std::string& o, const std::string& s) { presents.emplace_back(o, s); });
        core = DeviceCastingWindowCore::make(
            std::move(configuration), mainQueue,
            [this](const CastingSurfaceSpec& spec, std::weak_ptr<DeviceCastingWindowCore> weak) {
                auto made = std::make_unique<CastingSurface>(engine, spec, std::move(weak));
                surface = made.get();
                return made;
            });
    }

    void TearDown() override {
        core->end(std::nullopt, std::nullopt);
        waitFor([&] { return !core->hasWindow(); });
        core.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Pictures of ffmpeg's test source through the camera decoder.
    std::vector<CameraDecodedFrame> decodedFrames(const std::string& size, int count) {
        const auto stream = testing::makeH264Stream(folder.path() / "stream.h264", size, count);
        CameraVideoDecoder decoder(testing::streamStart());
        std::vector<CameraDecodedFrame> frames;
        std::uint64_t sequence = 0;
        for (const auto& unit : testing::h264AccessUnits(stream)) {
            if (auto frame = decoder.decode(testing::streamPacket(++sequence, unit), unit)) {
                frames.push_back(std::move(*frame));
            }
        }
        return frames;
    }

    QQuickWindow* showFirstFrames() {
        const auto frames = decodedFrames("1280x720", 3);
        EXPECT_EQ(frames.size(), 3u) << "ffmpeg with libx264 must be installed (scripts/install-deps)";
        core->begin("op", "s");
        for (const auto& frame : frames) {
            core->publish(frame, "op", "s");
        }
        EXPECT_TRUE(waitFor([&] { return surface != nullptr && surface->window()->isExposed(); }));
        return surface != nullptr ? surface->window() : nullptr;
    }

    testing::TemporaryFolder folder;
    QQmlEngine engine;
    std::shared_ptr<MainQueue> mainQueue = std::make_shared<MainQueue>();
    std::shared_ptr<DeviceCastingWindowCore> core;
    CastingSurface* surface = nullptr;
    std::vector<Call> stops;
    std::vector<Call> presents;
};

TEST_F(CastingOnX11, TheFirstFrameMapsACentredFittedWindowOverTheViewersCanvas) {
    QQuickWindow* window = showFirstFrames();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(presents, (std::vector<Call>{{"op", "s"}}));
    EXPECT_EQ(window->title().toStdString(), "Anna's tablet \u2014 Device casting");
    const QRect area = window->screen()->availableGeometry();
    ASSERT_TRUE(waitFor([&] {
        const QRect g = window->geometry();
        return std::abs(g.center().x() - area.center().x()) <= 2 && std::abs(g.center().y() - area.center().y()) <= 2;
    })) << window->geometry().x() << "," << window->geometry().y();
    const auto insets = CastingDeviceFrame::shellInsets(core->frameState());
    EXPECT_NEAR((window->width() - insets.side) / (window->height() - insets.vertical), 1280.0 / 720.0, 0.02);

    // A pixel outside the bezel's rounded corner is the viewer's canvas.
    const QRect g = window->geometry();
    EXPECT_TRUE(waitFor([&] { return near(pixel(g.x() + 1, g.y() + 1), 0x0C1317); }))
        << std::hex << pixel(g.x() + 1, g.y() + 1);
}

TEST_F(CastingOnX11, ABezelDragMovesTheWindow) {
    QQuickWindow* window = showFirstFrames();
    ASSERT_NE(window, nullptr);
    const QRect g = window->geometry();
    const QPoint target = g.topLeft() + QPoint(120, 50);
    const int fromX = g.x() + g.width() / 2;
    const int fromY = g.y() + 6 + 10;
    xdotool({"mousemove", QString::number(fromX), QString::number(fromY), "mousedown", "1"});
    // The press hands the move to the window manager.
    ASSERT_TRUE(waitFor([&] { return surface->presses() == 1; }));
    // Openbox grabs the pointer once it has read our request; motion before that goes
    // to us and is dropped, so the pointer wiggles at the target until the server has
    // the window there. Openbox tells the window only when the move ends.
    const auto closeTo = [](QPoint a, QPoint b) { return std::abs(a.x() - b.x()) <= 3 && std::abs(a.y() - b.y()) <= 3; };
    int wiggle = 0;
    EXPECT_TRUE(waitFor([&] {
        const int nudge = (++wiggle % 2);
        xdotool({"mousemove", QString::number(fromX + 120 - nudge), QString::number(fromY + 50 - nudge)});
        return closeTo(serverPosition(window->winId()), target);
    })) << "the server has it at " << serverPosition(window->winId()).x() << "," << serverPosition(window->winId()).y();
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(waitFor([&] { return closeTo(window->position(), target); }))
        << window->x() << "," << window->y() << " from " << g.x() << "," << g.y();
    EXPECT_TRUE(closeTo(serverPosition(window->winId()), target));
}

TEST_F(CastingOnX11, CornerDragsFollowTheAspectRule) {
    QQuickWindow* window = showFirstFrames();
    ASSERT_NE(window, nullptr);
    const auto insets = CastingDeviceFrame::shellInsets(core->frameState());
    const struct {
        int dx, dy;
    } drags[] = {{200, 10}, {12, -120}};
    for (const auto& d : drags) {
        const QRect before = window->geometry();
        const int x = before.right() - 2;
        const int y = before.bottom() - 2;
        const int presses = surface->presses();
        xdotool({"mousemove", QString::number(x), QString::number(y), "mousedown", "1"});
        ASSERT_TRUE(waitFor([&] { return surface->presses() == presses + 1; }));
        xdotool({"mousemove", QString::number(x + d.dx / 2), QString::number(y + d.dy / 2)});
        xdotool({"mousemove", QString::number(x + d.dx), QString::number(y + d.dy)});
        xdotool({"mouseup", "1"});
        ASSERT_TRUE(waitFor([&] { return window->geometry() != before; }));
        const QRect after = window->geometry();
        EXPECT_EQ(after.topLeft(), before.topLeft()); // the dragged corner's opposite stays
        EXPECT_NEAR((after.width() - insets.side) / (after.height() - insets.vertical), 1280.0 / 720.0, 0.03);
        if (std::abs(d.dx) > std::abs(d.dy)) {
            EXPECT_NEAR(after.width(), before.width() + d.dx, 3); // mostly across: the width leads
        } else {
            EXPECT_NEAR(after.height(), before.height() + d.dy, 3); // mostly down: the height leads
        }
    }
}

TEST_F(CastingOnX11, PinMinimiseShowAgainFullScreenAndAltF4) {
    QQuickWindow* window = showFirstFrames();
    ASSERT_NE(window, nullptr);

    core->togglePin();
    EXPECT_TRUE(waitFor([&] { return property(window->winId(), "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"); }));

    core->minimizeWindow();
    ASSERT_TRUE(waitFor([&] { return !mapped(window->winId()); }));
    EXPECT_TRUE(core->showAgain());
    EXPECT_TRUE(waitFor([&] { return window->isActive() && activeWindow() == window->winId(); }));

    core->toggleFullscreen();
    ASSERT_TRUE(waitFor([&] {
        return property(window->winId(), "_NET_WM_STATE").contains("_NET_WM_STATE_FULLSCREEN") && window->isActive();
    }));
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] {
        return !property(window->winId(), "_NET_WM_STATE").contains("_NET_WM_STATE_FULLSCREEN") &&
               !core->frameState().fullscreen;
    }));
    // Escape outside full screen does nothing.
    xdotool({"key", "Escape"});
    QCoreApplication::processEvents();
    EXPECT_TRUE(core->hasWindow());

    const WId id = window->winId();
    xdotool({"windowactivate", "--sync", QString::number(id)});
    xdotool({"key", "alt+F4"});
    ASSERT_TRUE(waitFor([&] { return !stops.empty(); }));
    EXPECT_TRUE(waitFor([&] { return !core->hasWindow() && !mapped(id); }));
    EXPECT_EQ(stops, (std::vector<Call>{{"op", "s"}}));
}

TEST_F(CastingOnX11, PicturesOfAnotherSizeOpenNoWindow) {
    // The decoder refuses a stream of another size outright...
    const auto stream = testing::makeH264Stream(folder.path() / "large.h264", "2560x1440", 2);
    CameraVideoDecoder decoder(testing::streamStart());
    core->begin("op", "s");
    std::uint64_t sequence = 0;
    for (const auto& unit : testing::h264AccessUnits(stream)) {
        try {
            if (auto frame = decoder.decode(testing::streamPacket(++sequence, unit), unit)) {
                core->publish(*frame, "op", "s");
            }
        } catch (const std::exception&) {
        }
    }
    // ...and a picture handed over anyway stops the operation.
    CameraDecodedFrame large;
    large.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, 2560, 1440);
    large.width = 2560;
    large.height = 1440;
    core->publish(large, "op", "s");
    ASSERT_TRUE(waitFor([&] { return !stops.empty(); }));
    EXPECT_EQ(stops, (std::vector<Call>{{"op", "s"}}));
    EXPECT_FALSE(core->hasWindow());
    EXPECT_TRUE(presents.empty());
}

// ---- The signing-region selector ----

class SelectorOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        painterWindow = painter.command("toplevel 1920 0 1920 1080 ffff00 painter normal - Painter");
        // Our windows: two shown (the main one last in creation), one hidden.
        for (const auto& [title, shown] : {std::pair{"Settings", true}, {"Zorvalis", true}, {"Hidden", false}}) {
            auto window = std::make_unique<QQuickWindow>();
            window->setTitle(QString::fromUtf8(title));
            window->setColor(Qt::darkCyan);
            window->setGeometry(2400, 500, 300, 200);
            if (shown) {
                window->show();
            }
            windows.push_back(std::move(window));
        }
        ASSERT_TRUE(waitFor([&] { return windows[0]->isExposed() && windows[1]->isExposed(); }));
        // The painter's window is up and drawn where the overlay will be.
        ASSERT_TRUE(waitFor([&] { return near(pixel(2050, 150), 0xFFFF00); }));
        screens = QtSignaturePadRegionSelectorPort::targetScreens();
    }

    void present() {
        selector.present(
            screens, [this] { ++cancels; },
            [this](const SignaturePadRegionSelection& selection) { selections.push_back(selection); });
        ASSERT_TRUE(waitFor([&] {
            for (const auto& panel : port->panels()) {
                if (!panel || !panel->isExposed()) {
                    return false;
                }
            }
            return !port->panels().empty();
        }));
    }

    bool ownWindowsBack() {
        return mapped(windows[0]->winId()) && mapped(windows[1]->winId()) && !mapped(windows[2]->winId()) &&
               activeWindow() == windows[1]->winId();
    }

    testing::X11Painter painter;
    std::string painterWindow;
    std::vector<std::unique_ptr<QQuickWindow>> windows;
    std::shared_ptr<QtSignaturePadRegionSelectorPort> port = std::make_shared<QtSignaturePadRegionSelectorPort>();
    SignaturePadRegionSelector selector{port};
    std::vector<SignaturePadSelectorScreen> screens;
    int cancels = 0;
    std::vector<SignaturePadRegionSelection> selections;
};

TEST_F(SelectorOnX11, ADragOnTheSideMonitorReportsItsRectangleIdAndThePainter) {
    ASSERT_EQ(screens.size(), 2u) << "the harness adds the monitor Side beside Main";
    present();
    EXPECT_FALSE(mapped(windows[0]->winId()));
    EXPECT_FALSE(mapped(windows[1]->winId()));

    xdotool({"mousemove", "2100", "200", "mousedown", "1"});
    xdotool({"mousemove", "2200", "260"});
    xdotool({"mousemove", "2300", "320"});
    // Dimmed to 0.68 outside the selection, the painter's colour inside.
    EXPECT_TRUE(waitFor([&] { return near(pixel(2050, 150), qRgb(173, 173, 0)) && near(pixel(2200, 260), 0xFFFF00); }))
        << std::hex << pixel(2050, 150) << " " << pixel(2200, 260);
    xdotool({"mouseup", "1"});

    ASSERT_TRUE(waitFor([&] { return !selections.empty(); }));
    EXPECT_EQ(selections[0].rect, (platform::Rect{{2100, 200}, {200, 120}}));
    EXPECT_EQ(selections[0].displayID, atom("Side"));
    EXPECT_EQ(selections[0].targetProcessIdentifier, painter.processID());
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(waitFor([&] { return ownWindowsBack(); }));
}

TEST_F(SelectorOnX11, AReleaseOverTheOtherMonitorAndEscapeCancel) {
    present();
    xdotool({"mousemove", "2100", "200", "mousedown", "1"});
    xdotool({"mousemove", "1900", "300"});
    xdotool({"mousemove", "1800", "320"});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitFor([&] { return cancels == 1; }));
    EXPECT_TRUE(selections.empty());
    EXPECT_TRUE(waitFor([&] { return ownWindowsBack(); }));

    present();
    xdotool({"mousemove", "2500", "700"});
    ASSERT_TRUE(waitFor([&] { return port->panels().back()->isActive(); }));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return cancels == 2; }));
    EXPECT_TRUE(selections.empty());
    EXPECT_TRUE(waitFor([&] { return ownWindowsBack(); }));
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
