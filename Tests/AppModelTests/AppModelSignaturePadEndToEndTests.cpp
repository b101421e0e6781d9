// The model starts a signature pad for an application of this X server and the
// user stops it, against a scripted tablet at 198.18.0.2 that receives the
// region stream (a region stream to a loopback address is refused), inside the
// namespace and X server of scripts/run-in-veth-netns.

#include "AppModelTestSupport.hpp"
#include "Platform/Capture/Capture.hpp"
#include "Platform/Json/Json.hpp"
#include "HarnessKit/SignaturePad/SignaturePadStreamReceiver.hpp"
#include "App/Model/SignaturePad/AppSignaturePadPort.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestAccess.hpp"

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace quandrel::testing {
namespace app_model_signature_pad_end_to_end_tests {
namespace {

using namespace std::chrono_literals;
using Access = AppModelTestAccess;
using ServiceAccess = WorkspaceServiceTestAccess;

// A window of this process, and the few root properties a window manager keeps
// (its check window, the managed list, the active window), so that this process
// is a running application at the front. The properties go with it.
class FrontApplicationWindow {
public:
    FrontApplicationWindow() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            ADD_FAILURE() << "no X server";
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen->white_pixel, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 40, 40, 400, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        const auto pid = static_cast<std::uint32_t>(::getpid());
        setWindows(window_, "_NET_SUPPORTING_WM_CHECK", window_);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(connection_, window_);
        setWindows(root_, "_NET_SUPPORTING_WM_CHECK", window_);
        setWindows(root_, "_NET_CLIENT_LIST", window_);
        setWindows(root_, "_NET_ACTIVE_WINDOW", window_);
        sync();
    }
    ~FrontApplicationWindow() {
        if (connection_ == nullptr) {
            return;
        }
        for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW"}) {
            xcb_delete_property(connection_, root_, atom(name));
        }
        xcb_destroy_window(connection_, window_);
        sync();
        xcb_disconnect(connection_);
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    void setWindows(xcb_window_t on, const char* name, xcb_window_t value) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, on, atom(name), XCB_ATOM_WINDOW, 32, 1,
                            &value);
    }
    void sync() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
};

// What the tablet's receiver reported; written from its own thread.
struct ReceiverRecord {
    std::mutex mutex;
    std::vector<std::string> dimensions;

    std::size_t frames() {
        std::lock_guard guard(mutex);
        return dimensions.size();
    }
};

class AppModelSignaturePadInVethNamespace : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        dispatchGlobal = [](platform::QualityOfService qos, platform::DispatchWork work) {
            platform::dispatchGlobal(qos, std::move(work));
        };
        // The system's own answers: this X server, its XTest, its windows and monitors.
        adjustEnvironment = [](AppEnvironment& e) {
            e.facts.screenCaptureAllowed = &standardScreenCaptureAllowed;
            e.facts.accessibilityAllowed = &standardAccessibilityAllowed;
            e.windowSystem = nullptr;
            e.displays = nullptr;
        };
    }

    // Routes a connection's events to the service, as an accepted request does.
    static void route(const std::shared_ptr<WorkspaceService>& service,
                      const ConnectionPointer& connection) {
        std::weak_ptr<WorkspaceService> weak = service;
        connection->setHandlers(
            [weak](Bytes payload, Connection::Protection protection, const ConnectionPointer& from) {
                if (auto strong = weak.lock()) {
                    strong->receive(std::move(payload), protection, from);
                }
            },
            [weak](const platform::ConnectionState& state, const ConnectionPointer& from) {
                if (auto strong = weak.lock()) {
                    strong->connectionStateChanged(state, from);
                }
            },
            [weak](const ConnectionPointer& from) {
                if (auto strong = weak.lock()) {
                    strong->secureChannelEstablished(from);
                }
            });
    }

    SignaturePadSnapshot pad() {
        return on([&] { return model->featureSnapshot().signaturePad; });
    }
    template <class Condition> bool pumpedUntil(Condition condition) {
        return eventually(
            [&] {
                executor->runUntilIdle();
                return condition();
            },
            20s);
    }
};

TEST_F(AppModelSignaturePadInVethNamespace, AStartReachesTheTabletAndTheUsersStopEndsIt) {
    const char* netns = std::getenv("QUANDREL_TEST_NETNS");
    ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth") << "run through scripts/run-in-veth-netns";
    FrontApplicationWindow application;
    const auto main = platform::mainCaptureDisplay(platform::listCaptureDisplays());
    ASSERT_TRUE(main);

    makeModel();
    executor->runUntilIdle();
    // The signature pad's port as the home holds it (on the executor); it goes before the model.
    auto held = on([&] { return std::make_shared<AppSignaturePadPort>(model->featureContext({})); });
    const auto port = [&]() -> AppSignaturePadPort& { return *held; };
    const auto host = service();
    ASSERT_TRUE(host);
    const auto deviceID = on([&] { return model->identity()->deviceID; });

    // A signing tablet in an active workspace with this computer, on the veth pair.
    auto& coordinator = host->coordinator();
    const WorkspacePeer tablet{"tablet-1", "Ana's Tablet", WorkspacePlatform::iPadOS};
    ASSERT_TRUE(
        coordinator.receiveIncomingRequest(tablet, hostEndpoint(deviceID), "request-1", false, std::nullopt)
            .applied());
    ASSERT_TRUE(coordinator.approveIncomingRequest("request-1").applied());
    host->featureCoordinator().begin(coordinator.current(), {"signature.pad.client"});
    ServiceAccess::setPendingPeerCapabilities(*host, {"signature.pad.client"});
    HostListener peer(channelConfiguration("tablet-1", 0x33));
    PeerLink link(peer, "198.18.0.2");
    route(host, link.connection);
    ServiceAccess::makeActive(*host, link.connection, ActiveConnectionLifecycle::ready);
    on([&] {
        Access::setWorkspace(*model, coordinator.current());
        ScreenSnapshot screen;
        screen.phase = ScreenPhase::stopped;
        Access::setScreen(*model, screen);
        Access::setFeatures(*model, host->featureCoordinator().snapshot());
        EXPECT_TRUE(port().canStartSignaturePad());
    });

    // The start finds this process at the front and offers the region to the tablet.
    const platform::Rect region{{200, 150}, {320, 240}};
    on([&] { port().startSignaturePad(region, main->displayID, ::getpid()); });
    ASSERT_TRUE(pumpedUntil([&] { return pad().offer.has_value(); }));
    const auto offer = *pad().offer;
    EXPECT_EQ(pad().phase, SignaturePadPhase::waitingClientConfirmation);
    EXPECT_EQ(offer.mediaHost, "198.18.0.2");
    on([&] {
        EXPECT_FALSE(model->notice()) << *model->notice();
        EXPECT_FALSE(port().canStartSignaturePad()); // one offer at a time
        EXPECT_EQ(model->signatureTargetFrameInRootCoordinates(), region);
    });
    ASSERT_TRUE(link.peerEvents->payloads.waitForCount(1));
    EXPECT_EQ(SignaturePadOfferFrame::fromJson(
                  platform::parseJsonObject(link.peerEvents->payloads.values()[0].text)),
              offer);
    auto record = std::make_shared<ReceiverRecord>();
    SignaturePadStreamReceiver receiver(
        offer, std::make_shared<DisplayStreamBinaryTcpCancellation>(),
        [record](const DisplayStreamDecodedPreviewFrame& frame) {
            std::lock_guard guard(record->mutex);
            record->dimensions.push_back(frame.preview.dimensions());
        },
        [] {}, [](std::exception_ptr) {});
    receiver.start();
    ASSERT_TRUE(eventually([&] { return record->frames() >= 1; }, 20s));
    {
        std::lock_guard guard(record->mutex);
        EXPECT_EQ(record->dimensions.front(), "320x240");
    }

    // The user's stop: the tablet is told "user_stop", the offer is gone, nothing is shown.
    on([&] { port().stopSignaturePad("user_stop", std::nullopt); });
    ASSERT_TRUE(pumpedUntil([&] { return !pad().offer.has_value(); }));
    EXPECT_EQ(pad().phase, SignaturePadPhase::cancelled);
    const auto stopsSent = [&] {
        std::vector<std::string> stops;
        for (const auto& payload : link.peerEvents->payloads.values()) {
            const auto json = platform::parseJsonObject(payload.text);
            if (json.value("type", "") == ProtocolConstants::MessageTypes::workspaceSignaturePadStop) {
                stops.push_back(SignaturePadStopFrame::fromJson(json).reason);
            }
        }
        return stops;
    };
    // Another frame may reach the tablet before the stop (on a slow machine one sent
    // earlier still arrives after the stop was asked for): wait for the stop itself.
    ASSERT_TRUE(eventually([&] { return !stopsSent().empty(); }, 20s));
    EXPECT_EQ(stopsSent(), std::vector<std::string>{"user_stop"});
    on([&] {
        EXPECT_FALSE(model->notice()) << *model->notice();
        EXPECT_FALSE(model->signatureTargetFrameInRootCoordinates());
        EXPECT_TRUE(port().canStartSignaturePad()); // a new start may follow
    });
    held.reset();
}

} // namespace
} // namespace app_model_signature_pad_end_to_end_tests
} // namespace quandrel::testing
