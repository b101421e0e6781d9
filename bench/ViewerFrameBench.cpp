// The peer's shared screen from publication to drawing on the client: 1280 x 720
// BGRA frames at 60 per second go in where the viewer's decoder hands them to the
// workspace service (its frame callback, on a thread of its own), then through the
// real application model on the Qt main queue, the real home bridge and the real
// picture item in an offscreen QQuickWindow, drawn by whatever backend the
// offscreen platform gives (named in the row's label). The workspace becomes an
// active client one through the service's own coordinator, and the viewer's offer
// and operation are opened on its viewer coordinator; no media connection is made.
// A frame is drawn when the window swaps the first frame whose synchronisation
// found it in the item (the item uploads each new frame there).
// Counters: p50_ms and p95_ms, publication to drawing (the bound: one frame
// period at p50); to_item_p50_ms, publication to the item holding the frame;
// gui_cpu_ms_per_frame, the GUI thread's CPU time (model, bridge, item and the
// software renderer all run there); drawn and replaced_undrawn; held_undrawn_max,
// the most frames at once that had reached the item, were still alive and had
// not been drawn (1: only the newest); queued_max, the same for newer frames still
// on their way. The manual time is the p50. The baseline row hands the same frames
// to a bare QQuickItem that uploads each to a texture, with no model or bridge.
// Most of the p50 is Qt's wait between an update request and the frame it asks
// for (QT_QPA_UPDATE_IDLE_TIME, 5 ms unless set). Run in the Release build, pinned:
//   taskset -c 6,7 build/release/bench/ViewerFrameBench --benchmark_repetitions=3
#include "BenchScratchFolder.hpp"
#include "Platform/DNSSD/InMemoryDnsSd.hpp"
#include "Platform/Keychain/InMemoryKeychain.hpp"
#include "Platform/Video/H264DecoderSession.hpp"
#include "App/Bridge/MainQueue.hpp"
#include "App/Bridge/AppShellModel.hpp"
#include "App/Bridge/HomeViewBridge.hpp"
#include "App/Model/AppModel.hpp"
#include "App/Views/Kit/ViewerFrameItem.hpp"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSGSimpleTextureNode>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quandrel {

// The viewer runtime's frame callback, reached as the decoding task reaches it,
// and the announcement of the workspace that follows the host's approval.
struct WorkspaceServiceTestAccess {
    static void announceWorkspace(WorkspaceService& service) { service.emitSnapshot(); }
    static void frameDecoded(WorkspaceService& service, const std::string& operationID,
                             const ScreenOfferFrame& offer,
                             const DisplayStreamDecodedPreviewFrame& frame) {
        service.room<ViewerRoom>().frameDecoded(operationID, offer, frame);
    }
};

} // namespace quandrel

namespace {

using namespace quandrel;
using Clock = std::chrono::steady_clock;
using Frame = std::shared_ptr<const DisplayStreamDecodedRenderImage>;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 330;
constexpr int kWarmUp = 30; // left out of the figures: the first node, the first textures
constexpr auto kPeriod = std::chrono::nanoseconds(1'000'000'000 / 60);

// The benchmark's own folder, removed at exit: HOME and the XDG folders point into it.
const std::filesystem::path& benchHome() {
    return bench::scratchFolder("quandrel-viewer-bench");
}

// One application for the process, offscreen unless the caller chose a platform.
QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "ViewerFrameBench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        const auto& home = benchHome();
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        // Qt makes a runtime folder of its own in the system's temporary folder without one.
        const auto runtime = home / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

// When each frame was published, reached the item and was drawn, which frames
// are still alive, and the most alive and undrawn at once: among those that had
// reached the item (held), and among the newer ones still on their way (queued).
// Each frame holds it: a frame may outlive the run in a queue or a texture.
class Ledger : public std::enable_shared_from_this<Ledger> {
public:
    Ledger() : published_(kFrames + 1), reachedAt_(kFrames + 1), drawn_(kFrames + 1), alive_(kFrames + 1) {}

    // A frame as the decoder hands it over, its pixels' first word its number. The
    // pixels come from a pool, so the publisher's own page faults do not bunch
    // its frames up.
    Frame make(std::int64_t id) {
        auto buffer = pool_.take(kWidth, kHeight);
        const auto word = static_cast<std::uint32_t>(id);
        std::memcpy(buffer.plane(0), &word, sizeof word);
        {
            std::lock_guard guard(lock_);
            alive_[id] = true;
        }
        return Frame(new DisplayStreamDecodedRenderImage(platform::VideoImage::fromPixelBuffer(buffer),
                                                         kWidth, kHeight, "BGRA", id),
                     [self = shared_from_this(), id](const DisplayStreamDecodedRenderImage* image) {
                         {
                             std::lock_guard guard(self->lock_);
                             self->alive_[id] = false;
                         }
                         delete image;
                     });
    }
    void published(std::int64_t id) {
        std::lock_guard guard(lock_);
        published_[id] = Clock::now();
        sample();
    }
    // The item now holds this frame.
    void reached(std::int64_t id) {
        std::lock_guard guard(lock_);
        reachedAt_[id] = Clock::now();
        reached_ = std::max(reached_, id);
        sample();
    }
    void drew(std::int64_t id) {
        std::lock_guard guard(lock_);
        if (id <= lastDrawn_) {
            return;
        }
        drawn_[id] = Clock::now();
        lastDrawn_ = id;
        sample();
    }
    std::int64_t lastDrawn() {
        std::lock_guard guard(lock_);
        return lastDrawn_;
    }

    struct Figures {
        std::vector<double> toDrawing; // ms, sorted, of the drawn frames past the warm-up
        std::vector<double> toItem;    // ms, sorted, of the frames that reached the item
        int replacedUndrawn = 0;
        int heldMax = 0;
        int queuedMax = 0;
    };
    Figures figures() {
        std::lock_guard guard(lock_);
        Figures f;
        const auto ms = [](Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count();
        };
        for (int id = kWarmUp + 1; id <= kFrames; ++id) {
            if (reachedAt_[id] != Clock::time_point{}) {
                f.toItem.push_back(ms(reachedAt_[id] - published_[id]));
            }
            if (drawn_[id] == Clock::time_point{}) {
                ++f.replacedUndrawn;
            } else {
                f.toDrawing.push_back(ms(drawn_[id] - published_[id]));
            }
        }
        std::sort(f.toDrawing.begin(), f.toDrawing.end());
        std::sort(f.toItem.begin(), f.toItem.end());
        f.heldMax = heldMax_;
        f.queuedMax = queuedMax_;
        return f;
    }

private:
    void sample() {
        int held = 0;
        int queued = 0;
        for (std::int64_t id = 1; id <= kFrames; ++id) {
            if (alive_[id] && drawn_[id] == Clock::time_point{}) {
                ++(id <= reached_ ? held : queued);
            }
        }
        heldMax_ = std::max(heldMax_, held);
        queuedMax_ = std::max(queuedMax_, queued);
    }

    platform::PixelBufferPool pool_{platform::PixelFormat::bgra, platform::PixelStorage::heap, 8};
    std::mutex lock_;
    std::vector<Clock::time_point> published_;
    std::vector<Clock::time_point> reachedAt_;
    std::vector<Clock::time_point> drawn_;
    std::vector<char> alive_;
    std::int64_t reached_ = 0;
    std::int64_t lastDrawn_ = 0;
    int heldMax_ = 0;
    int queuedMax_ = 0;
};

// A frame is drawn by the swap after the synchronisation that found it in the item.
class DrawWatch {
public:
    DrawWatch(QQuickWindow& window, Ledger& ledger) {
        QObject::connect(
            &window, &QQuickWindow::afterSynchronizing, &window, [this] { synced_ = held.load(); },
            Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [this, &ledger] {
                ++swaps;
                if (const auto id = synced_.load(); id > 0) {
                    ledger.drew(id);
                }
            },
            Qt::DirectConnection);
    }
    std::atomic<std::int64_t> held{0}; // the frame the item holds now
    std::atomic<int> swaps{0};

private:
    std::atomic<std::int64_t> synced_{0};
};

// The number a frame's first pixel carries.
std::int64_t frameNumber(const QImage& image) {
    if (image.isNull()) {
        return 0;
    }
    std::uint32_t word = 0;
    std::memcpy(&word, image.constBits(), sizeof word);
    return word;
}

// Runs the loop until `done` holds or the deadline passes; false at the deadline.
bool spin(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    if (done()) {
        return true;
    }
    // The loop sleeps between events; a coarse timer looks at `done` now and then.
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    bool met = false;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        met = done();
        if (met || clock.elapsed() > deadline.count()) {
            loop.quit();
        }
    });
    check.start(20);
    loop.exec();
    return met;
}

// CPU time of the calling thread: the GUI thread, where the model, the bridge,
// the item and the software renderer all run.
double guiThreadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

const char* backendName(QQuickWindow& window) {
    switch (window.rendererInterface()->graphicsApi()) {
    case QSGRendererInterface::Software:
        return "software";
    case QSGRendererInterface::OpenGL:
        return "opengl";
    case QSGRendererInterface::Vulkan:
        return "vulkan";
    default:
        return "other";
    }
}

// Publishes kFrames frames at 60 per second through `hand` on a thread of its own
// while the loop runs, then waits for the last drawing; the figures into `state`.
void run(benchmark::State& state, QQuickWindow& window, Ledger& ledger, DrawWatch& watch,
         const std::function<void(Frame)>& hand) {
    window.resize(kWidth, kHeight);
    window.show();
    if (!spin([&] { return watch.swaps.load() > 0; }, std::chrono::seconds(10))) {
        state.SkipWithError("the window never drew");
        return;
    }
    for (auto _ : state) {
        const double cpuBefore = guiThreadCpuMs();
        std::atomic<bool> finished{false};
        std::thread publisher([&] {
            const auto start = Clock::now();
            for (int id = 1; id <= kFrames; ++id) {
                std::this_thread::sleep_until(start + id * kPeriod);
                Frame frame = ledger.make(id);
                ledger.published(id);
                hand(std::move(frame));
            }
            finished = true;
        });
        // Frames still on their way after the last publication get a second.
        Clock::time_point endAt = Clock::time_point::max();
        spin(
            [&] {
                if (!finished) {
                    return false;
                }
                if (endAt == Clock::time_point::max()) {
                    endAt = Clock::now() + std::chrono::seconds(1);
                }
                return ledger.lastDrawn() >= kFrames || Clock::now() > endAt;
            },
            std::chrono::seconds(30));
        publisher.join();
        const double guiCpu = guiThreadCpuMs() - cpuBefore;

        const auto f = ledger.figures();
        if (f.toDrawing.empty()) {
            state.SkipWithError("no frame was drawn");
            break;
        }
        const auto at = [](const std::vector<double>& sorted, std::size_t percent) {
            return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, sorted.size() * percent / 100)];
        };
        const double p50 = at(f.toDrawing, 50);
        state.SetIterationTime(p50 / 1000);
        state.SetLabel(backendName(window));
        state.counters["p50_ms"] = p50;
        state.counters["p95_ms"] = at(f.toDrawing, 95);
        state.counters["frame_period_ms"] = 1000.0 / 60;
        state.counters["to_item_p50_ms"] = at(f.toItem, 50);
        state.counters["gui_cpu_ms_per_frame"] = guiCpu / kFrames;
        state.counters["drawn"] = double(f.toDrawing.size());
        state.counters["replaced_undrawn"] = f.replacedUndrawn;
        state.counters["held_undrawn_max"] = f.heldMax;
        state.counters["queued_max"] = f.queuedMax;
    }
}

// ---- The application's path ----

class NoInput final : public platform::InputBackend {
public:
    bool isTrusted() override { return false; }
    bool postPointer(platform::PointerEventKind, platform::Point) override { return false; }
    bool postScroll(std::int32_t, std::int32_t) override { return false; }
    bool postZoomKeyPress(std::uint16_t) override { return false; }
    void flush() override {}
};

class SilentAnalytics final : public UsageAnalyticsBackend {
public:
    bool start() override { return true; }
    void withdraw() override {}
    void log(const std::string&, const UsageAnalyticsParameters&) override {}
};

class AbsentCameraExtension final : public CameraExtensionSystem {
public:
    void submitActivationRequest(std::string_view, std::shared_ptr<platform::DispatchQueue>,
                                 std::weak_ptr<CameraExtensionRequestDelegate>) override {}
    void submitPropertiesRequest(std::string_view, std::shared_ptr<platform::DispatchQueue>,
                                 std::weak_ptr<CameraExtensionRequestDelegate>) override {}
};

// Everything the model keeps lies in `folder`; no listener, no system prompts.
AppEnvironment environment(const std::shared_ptr<MainQueue>& queue,
                                     const std::filesystem::path& folder) {
    AppEnvironment e;
    e.executor = queue;
    e.dispatchGlobal = [](platform::QualityOfService, platform::DispatchWork) {};
    e.userDefaults = std::make_shared<platform::UserDefaults>(folder / "defaults.json");
    e.keychain = std::make_shared<platform::InMemoryKeychain>();
    e.deviceIdentityStore = [file = folder / "identity" / "device-identity.json"] {
        return std::make_shared<DeviceIdentityStore>(file);
    };
    e.serviceDependencies = [folder] {
        WorkspaceServiceDependencies dependencies;
        dependencies.dnsSd = std::make_shared<platform::InMemoryDnsSdBackend>();
        dependencies.diagnostics = std::make_shared<DiagnosticLog>(folder / "logs" / "log.jsonl");
        dependencies.controlInput = std::make_shared<NoInput>();
        return dependencies;
    };
    e.hostName = [] { return std::optional<std::string>("Studio"); };
    e.listenerPort = 0;
    e.sessionHistory = std::make_shared<WorkspaceSessionHistory>();
    CameraReceiverEnvironment camera;
    camera.bundle.location = folder / "app";
    camera.containerURL = [](std::string_view) { return std::optional<std::filesystem::path>(); };
    camera.sinkStreamAvailable = [] { return false; };
    camera.applicationsRoot = folder / "Applications";
    e.cameraReceiverEnvironment = camera;
    e.cameraExtensionManager =
        CameraExtensionManager::make(camera, std::make_shared<AbsentCameraExtension>());
    e.analytics =
        std::make_shared<UsageAnalytics>(std::make_shared<platform::UserDefaults>(folder / "analytics.json"),
                                         std::make_shared<SilentAnalytics>(), UsageAnalyticsContext{});
    e.facts.screenCaptureAllowed = [] { return true; };
    e.facts.accessibilityAllowed = [] { return false; };
    e.facts.cameraAuthorizationStatus = [] { return 0; };
    e.facts.lowPowerMode = [] { return false; };
    e.launchStateStore = std::make_shared<LaunchStateStore>(folder / "launch-state.json");
    e.defaultFileReceiveRoot = [root = folder / "Downloads"] { return root; };
    e.acquireIdleInhibitor = [](std::string_view, std::string_view) { return std::make_shared<int>(0); };
    return e;
}

void BM_ModelBridgeItem(benchmark::State& state) {
    application();
    // The model's files, in the benchmark's own folder (never the user's).
    const auto folder = benchHome() / "run";
    std::filesystem::remove_all(folder);
    auto queue = std::make_shared<MainQueue>();
    auto model = AppModel::make(nullptr, environment(queue, folder));
    const auto service = model->workspaceService();
    if (!service) {
        state.SkipWithError("the model has no service");
        return;
    }

    // An active workspace with a computer that hosts it, as the host's approval leaves it.
    const auto& coordinator = model->coordinator();
    const WorkspacePeer host{"mac-host", "Studio Host", WorkspacePlatform::macOS};
    const WorkspaceEndpointContract endpoint("mac-host", "desktop_unified", "workspace",
                                                "tcp.length-prefixed-json", {"workspace.host"});
    if (!coordinator->beginOutgoingRequest(host, endpoint, false, std::nullopt, "request-1").applied() ||
        !coordinator->observeHostApproval("request-1", "session-1", "connection-1").applied()) {
        state.SkipWithError("the workspace did not become active");
        return;
    }
    const auto workspace = coordinator->current();
    const ScreenOfferFrame offer(*workspace.lease(), "screen-op-1", "stream-1",
                                           ScreenMode::mirror, std::nullopt, 60, std::nullopt,
                                           "127.0.0.1", 1);
    auto& viewer = service->viewerCoordinator();
    if (!viewer.offerAvailable(offer, workspace).applied()) {
        state.SkipWithError("the viewer refused the offer");
        return;
    }
    auto begun = viewer.begin(workspace);
    if (!std::holds_alternative<std::string>(begun)) {
        state.SkipWithError("the viewer did not open");
        return;
    }
    const std::string operationID = std::get<std::string>(begun);
    viewer.connected(operationID);
    WorkspaceServiceTestAccess::announceWorkspace(*service);
    if (!spin(
            [&] {
                return model->workspaceSnapshot() &&
                       model->workspaceSnapshot()->status == DesktopWorkspaceStatus::active;
            },
            std::chrono::seconds(10))) {
        state.SkipWithError("the model never saw the active workspace");
        return;
    }

    const auto changes = AppModelChanges::attach(*model);
    auto bridge = std::make_unique<HomeViewBridge>(model, changes);
    const auto shared = std::make_shared<Ledger>();
    auto& ledger = *shared;
    {
        QQuickWindow window;
        DrawWatch watch(window, ledger);
        auto* item = new ViewerFrameItem(window.contentItem());
        item->setSize(QSizeF(kWidth, kHeight));
        item->setSource(bridge.get());
        // After the item's own pull: what it holds now.
        QObject::connect(bridge.get(), &HomeViewBridge::viewerFrameChanged, &window, [&] {
            const auto id = frameNumber(bridge->viewerFrame());
            watch.held = id;
            if (id > 0) {
                ledger.reached(id);
            }
        });
        run(state, window, ledger, watch, [&](Frame frame) {
            DisplayStreamDecodedPreviewFrame decoded;
            decoded.decodedFrameCount = frame->frameIndex;
            decoded.packetCount = frame->frameIndex;
            decoded.keyframeCount = 1;
            decoded.renderImage = std::move(frame);
            WorkspaceServiceTestAccess::frameDecoded(*service, operationID, offer, decoded);
        });
        // The home drew the client's page around the picture all along.
        if (!model->viewerSnapshot() || model->viewerSnapshot()->phase != ViewerPhase::rendering ||
            !bridge->workspace().contains("client")) {
            state.SkipWithError("the client's viewer was not rendering");
        }
        item->setSource(nullptr);
    }
    bridge.reset();
    service->closeViewer(true);
    std::weak_ptr<AppModel> released = model;
    model.reset();
    spin([&] { return released.expired(); }, std::chrono::seconds(5));
    QCoreApplication::sendPostedEvents();
}
BENCHMARK(BM_ModelBridgeItem)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// ---- Baseline: the frame straight to a texture ----

class BareTextureItem final : public QQuickItem {
public:
    BareTextureItem(QQuickItem* parent, DrawWatch& watch, Ledger& ledger)
        : QQuickItem(parent), watch_(watch), ledger_(ledger) {
        setFlag(ItemHasContents, true);
    }
    void setFrame(Frame frame) {
        auto* keep = new Frame(std::move(frame));
        const auto& image = (*keep)->image;
        image_ = QImage(
            image.pixels(), image.width(), image.height(), image.stride(), QImage::Format_RGB32,
            [](void* info) { delete static_cast<Frame*>(info); }, keep);
        fresh_ = true;
        update();
        const auto id = frameNumber(image_);
        watch_.held = id;
        ledger_.reached(id);
    }

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
        auto* node = static_cast<QSGSimpleTextureNode*>(old);
        if (image_.isNull()) {
            return node;
        }
        if (node == nullptr) {
            node = new QSGSimpleTextureNode;
            node->setOwnsTexture(true);
            node->setFiltering(QSGTexture::Linear);
        }
        if (fresh_) {
            node->setTexture(window()->createTextureFromImage(image_));
            fresh_ = false;
        }
        node->setRect(boundingRect());
        return node;
    }

private:
    DrawWatch& watch_;
    Ledger& ledger_;
    QImage image_;
    bool fresh_ = false;
};

void BM_BareTextureItem(benchmark::State& state) {
    application();
    const auto shared = std::make_shared<Ledger>();
    auto& ledger = *shared;
    QQuickWindow window;
    DrawWatch watch(window, ledger);
    auto* item = new BareTextureItem(window.contentItem(), watch, ledger);
    item->setSize(QSizeF(kWidth, kHeight));
    run(state, window, ledger, watch, [item](Frame frame) {
        QMetaObject::invokeMethod(
            item, [item, frame = std::move(frame)]() mutable { item->setFrame(std::move(frame)); },
            Qt::QueuedConnection);
    });
}
BENCHMARK(BM_BareTextureItem)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
