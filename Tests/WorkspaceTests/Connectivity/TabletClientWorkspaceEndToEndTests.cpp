// The tablet client against the real workspace service on 198.18.0.1 (the ctest
// entry *InVethNamespace*): the tablet scans the host's invitation, resolves the
// host at its address, pairs with the code both sides derived, trades clipboard
// frames, views, controls and signs on the host's X screen, asks for the camera
// and ends the workspace on both sides.

#include "HarnessKitTests/TabletClient/TabletWorkspaceClientTestSupport.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Platform/Crypto/Base64.hpp"
#include "Platform/Input/Input.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"
#include "Core/Display/DisplayStreamH264LivePreview.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "TestSupport/X11Painter.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"
#include "WorkspaceTests/Connectivity/X11ButtonWindow.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace quandrel::testing {
namespace tablet_client_workspace_end_to_end_tests {
namespace {

using Status = DesktopWorkspaceStatus;
using Kind = TabletWorkspaceEvent::Kind;
using tabletclienttest::EventLog;
using ClientAccess = TabletWorkspaceClientTestAccess;

constexpr std::string_view hostID = "mac-host";
constexpr std::uint8_t hostKey = 0x22;
const TabletWorkspaceIdentity tabletIdentity{"pad-1", "Pad", "pad-binding-key"};

// A clipboard text offer as the tablet writes it, owned by its active workspace.
Bytes clipboardOffer(const TabletWorkspaceStateFrame& active, const std::string& operationID,
                     const std::string& text) {
    const Bytes body = bytesOf(text);
    const platform::Json json = {{"type", "workspace.clipboard.offer"},
                                 {"protocol_version", "0.1"},
                                 {"request_id", active.requestID},
                                 {"host_device_id", active.hostDeviceID},
                                 {"client_device_id", active.clientDeviceID},
                                 {"session_id", *active.sessionID},
                                 {"connection_instance_id", *active.connectionInstanceID},
                                 {"operation_id", operationID},
                                 {"sender_device_id", active.clientDeviceID},
                                 {"format", "text/plain"},
                                 {"byte_length", static_cast<std::int64_t>(body.size())},
                                 {"sha256", FileTransferChunkValidator::sha256Hex(body)},
                                 {"payload_base64", platform::base64Encode(body)},
                                 {"preview_text", text}};
    return bytesOf(json.dump());
}

// The tablet's viewer of one offer: receives the offer's media on its own thread,
// holds the stream's start to the offer and decodes every packet to BGRA pictures.
class TabletViewer {
public:
    explicit TabletViewer(TabletScreenOfferFrame offer)
        : offer_(std::move(offer)), cancellation_(std::make_shared<DisplayStreamBinaryTcpCancellation>()) {
        thread_ = std::thread([this] { run(); });
    }
    ~TabletViewer() {
        // Pictures still buffered in the socket are not decoded: the receive ends
        // at the next packet, or at once when it waits for one.
        closing_ = true;
        cancellation_->cancel();
        thread_.join();
    }
    TabletViewer(const TabletViewer&) = delete;
    TabletViewer& operator=(const TabletViewer&) = delete;

    std::int64_t decoded() const {
        std::lock_guard guard(lock_);
        return decoded_;
    }
    // The stream's start, once it matched the offer.
    std::optional<DisplayStreamStart> start() const {
        std::lock_guard guard(lock_);
        return start_;
    }
    std::string error() const {
        std::lock_guard guard(lock_);
        return error_;
    }
    // The latest picture's size.
    std::pair<std::int64_t, std::int64_t> size() const {
        std::lock_guard guard(lock_);
        return latest_ ? std::pair{latest_->width, latest_->height} : std::pair<std::int64_t, std::int64_t>{};
    }
    // 0xRRGGBB at (x, y) of the latest picture.
    std::optional<std::uint32_t> colourAt(int x, int y) const {
        std::lock_guard guard(lock_);
        if (!latest_ || x < 0 || y < 0 || x >= latest_->image.width() || y >= latest_->image.height()) {
            return std::nullopt;
        }
        const std::uint8_t* pixel = latest_->image.pixels() +
                                    static_cast<std::ptrdiff_t>(y) * latest_->image.stride() +
                                    static_cast<std::ptrdiff_t>(x) * 4;
        return (std::uint32_t{pixel[2]} << 16) | (std::uint32_t{pixel[1]} << 8) | pixel[0];
    }

private:
    void run() {
        DisplayStreamH264LivePreviewSession preview(false,
                                                            DisplayStreamLivePreviewRenderSurface::cgImage);
        bool checked = false;
        try {
            DisplayStreamBinaryTcpClient{}.receiveStream(
                offer_.mediaHost, static_cast<std::uint16_t>(offer_.mediaPort), 30, cancellation_,
                std::nullopt, {}, 0, {}, [&](const DisplayStreamBinaryTcpReceiveProgress& progress) {
                    if (closing_) {
                        throw std::runtime_error("viewer closed");
                    }
                    if (!checked) {
                        TabletScreenStreamValidator::validate(progress.start, offer_);
                        checked = true;
                        std::lock_guard guard(lock_);
                        start_ = progress.start;
                    }
                    if (auto frame = preview.render(progress); frame && frame->renderImage) {
                        std::lock_guard guard(lock_);
                        latest_ = frame->renderImage;
                        decoded_ += 1;
                    }
                });
        } catch (const std::exception& failure) {
            std::lock_guard guard(lock_);
            error_ = failure.what();
        }
    }

    const TabletScreenOfferFrame offer_;
    const std::shared_ptr<DisplayStreamBinaryTcpCancellation> cancellation_;
    std::thread thread_;
    std::atomic<bool> closing_ = false;
    mutable std::mutex lock_;
    std::optional<DisplayStreamStart> start_;
    std::int64_t decoded_ = 0;
    std::shared_ptr<const DisplayStreamDecodedRenderImage> latest_;
    std::string error_;
};

// True when every channel of the two colours is within 8.
bool nearColour(std::uint32_t a, std::uint32_t b) {
    for (const int shift : {0, 8, 16}) {
        const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (difference > 8 || difference < -8) {
            return false;
        }
    }
    return true;
}

class TabletClientInVethNamespace : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        WorkspaceServiceFixture::SetUp();
        const char* netns = std::getenv("QUANDREL_TEST_NETNS");
        ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth")
            << "run through scripts/run-in-veth-netns";
    }
    void TearDown() override {
        if (client) {
            client->close();
            client.reset();
        }
        WorkspaceServiceFixture::TearDown();
    }

    // The host service as the desktop runs it: its own key, readiness on 198.18.0.1.
    void startHost() {
        makeService(std::string(hostID), {}, {"workspace.client"},
                    channelConfiguration(std::string(hostID), hostKey));
        service->setHostInterfaceSource(interfaces);
        service->startListener(0, [this](std::uint16_t bound) { ready.add(bound); });
        ASSERT_TRUE(ready.waitForCount(1));
    }

    // What the tablet does with a scanned code: read the URL, ask the host at the
    // invitation's address who it is, and dial it over the connection that answered.
    TabletWorkspaceEndpoint scan(const std::string& url) {
        const auto invitation = WorkspaceQRInvitation::fromEncodedURL(url, tabletClock());
        const DnsSdWorkspaceService route{
            {platform::NetworkEndpoint::hostPort(invitation.host(), invitation.port()),
             invitation.serviceInstanceID().value_or("")},
            invitation.displayName(),
            tabletClock()};
        const auto resolved = DnsSdWorkspaceIdentityResolver().resolve(route, tabletIdentity.deviceID, 2.0);
        auto endpoint = TabletWorkspaceEndpoint::fromResolved(resolved, tabletClock);
        endpoint.qrInvitation = invitation;
        return endpoint;
    }

    TabletWorkspaceClient::Options tabletOptions() const {
        TabletWorkspaceClient::Options options;
        options.clientCapabilities = TabletWorkspaceContract::tabletFeatureClientCapabilities();
        options.clock = tabletClock;
        return options;
    }

    // The state frame of the n-th state event.
    std::optional<TabletWorkspaceStateFrame> state(std::size_t n) const {
        const auto event = events.wait(Kind::state, n);
        if (!event) {
            return std::nullopt;
        }
        return event->as<TabletWorkspaceStateFrame>();
    }

    // Scans the host's invitation and pairs through to the active workspace; its "active" frame.
    TabletWorkspaceStateFrame pair() {
        startHost();
        const auto invitation = service->makeWorkspaceQRInvitation(std::nullopt);
        if (!invitation) {
            ADD_FAILURE() << "no invitation";
            return {};
        }
        EXPECT_EQ(invitation->host(), "198.18.0.1");

        client = TabletWorkspaceClient::make(
            scan(invitation->encodedURL()), tabletIdentity, tabletOptions(),
            channelConfiguration(tabletIdentity.deviceID, 0x11), events.handler());

        // Both sides show the code their shared handshake produced.
        const auto pending = state(1);
        if (!pending || !pending->challenge) {
            ADD_FAILURE() << "no pairing code from the host";
            return {};
        }
        EXPECT_EQ(pending->state, "pending");
        EXPECT_TRUE(pending->requiresPairing);
        EXPECT_EQ(pending->challenge->size(), 6u);
        EXPECT_EQ(coordinator->current().status, Status::incoming);
        EXPECT_EQ(coordinator->current().pairingChallenge, pending->challenge);
        EXPECT_EQ(coordinator->current().requestID, client->requestID());

        EXPECT_TRUE(service->allowIncomingRequest().applied());
        const auto allowed = state(2);
        EXPECT_TRUE(allowed && allowed->state == "allowed");
        client->confirm(*pending->challenge);
        const auto active = state(3);
        if (!active || active->state != "active" || !active->sessionID || !active->connectionInstanceID) {
            ADD_FAILURE() << "the workspace did not become active";
            return {};
        }
        EXPECT_TRUE(eventually([&] { return coordinator->current().status == Status::active; }));
        const auto workspace = coordinator->current();
        EXPECT_EQ(active->sessionID, workspace.sessionID);
        EXPECT_EQ(active->connectionInstanceID, workspace.connectionInstanceID);
        const auto trusted = trustRegistry->active(tabletIdentity.deviceID);
        EXPECT_TRUE(trusted &&
                    trusted->identityFingerprint ==
                        SecureChannelV1Identity::fingerprint(
                            channelConfiguration(tabletIdentity.deviceID, 0x11).signer->publicKey()));
        return *active;
    }

    // The tablet ends: the host answers "ended" and is idle. The host's answer can
    // overtake the write's completion (it clears the pending end), so the written
    // event comes at most once, and only for this workspace.
    void endFromTheTablet(const TabletWorkspaceStateFrame& active, std::size_t endedStateEvent) {
        client->endWorkspace(*active.sessionID, *active.connectionInstanceID);
        const auto ended = state(endedStateEvent);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->state, "ended");
        if (const auto written = events.wait(Kind::workspaceEndWritten, 1, 0ms)) {
            EXPECT_EQ(written->as<TabletWorkspaceEndOwner>(),
                      (TabletWorkspaceEndOwner{*active.sessionID, *active.connectionInstanceID}));
        }
        EXPECT_TRUE(eventually([&] { return coordinator->current().status == Status::idle; }));
        EXPECT_EQ(coordinator->current().lastOutcome, WorkspaceOutcome::ended);
        EXPECT_FALSE(service->activeConnection());
        EXPECT_THROW(client->endWorkspace(*active.sessionID, *active.connectionInstanceID),
                     TabletWorkspaceError)
            << "the client still holds the ended workspace";
        EXPECT_LE(events.count(Kind::workspaceEndWritten), 1u);
        const auto held = ClientAccess::held(*client);
        EXPECT_FALSE(held.screen || held.control || held.camera || held.pad)
            << "an operation outlived the workspace";
    }

    // Keeps a small window changing colour so that the capture has news, until
    // the condition holds (60 s at most).
    bool paintUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            tickerColour = (tickerColour * 2654435761u) & 0xFFFFFF;
            painter->fill(ticker, tickerColour);
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // Pairs, paints a steady window on the host and shares the host's screen; the
    // tablet's offer. The viewer opens it, decodes and reports "active" separately.
    std::optional<TabletScreenOfferFrame> shareScreen() {
        active = pair();
        if (HasFailure()) {
            return std::nullopt;
        }
        painter = std::make_unique<X11Painter>();
        painter->warp(2, 2); // the pointer stays off what the test reads
        steady = painter->window(200, 150, 400, 300, steadyColour);
        ticker = painter->window(20, 20, 40, 40, tickerColour);
        const auto started = service->startScreen();
        if (!started.applied()) {
            ADD_FAILURE() << started.message;
            return std::nullopt;
        }
        const auto offered = events.wait(Kind::screenOffer, 1, 30s);
        if (!offered) {
            ADD_FAILURE() << "no screen offer";
            return std::nullopt;
        }
        const auto offer = offered->as<TabletScreenOfferFrame>();
        EXPECT_EQ(offer.screenOperationID, started.snapshot.offer->screenOperationID);
        EXPECT_EQ(offer.sessionID, *active.sessionID);
        EXPECT_EQ(offer.mediaHost, "198.18.0.1");
        EXPECT_EQ(offer.mode, "mirror");
        EXPECT_EQ(offer.resolvedMediaGeneration(), 1);
        return offer;
    }

    // Opens the offer's media until `frames` pictures of the offer's size are
    // decoded; the viewer, or none (a failure is added). With `reportFirst` the
    // first picture is reported at once, as the host's start deadline expects.
    std::unique_ptr<TabletViewer> view(const TabletScreenOfferFrame& offer, std::int64_t frames,
                                       bool reportFirst) {
        auto viewer = std::make_unique<TabletViewer>(offer);
        const auto decodedAtLeast = [&](std::int64_t count) {
            return paintUntil([&] { return viewer->decoded() >= count || !viewer->error().empty(); }) &&
                   viewer->decoded() >= count;
        };
        if (reportFirst && decodedAtLeast(1)) {
            reportActive(offer);
        }
        if (!decodedAtLeast(frames)) {
            ADD_FAILURE() << "decoded " << viewer->decoded() << " pictures; " << viewer->error();
            return nullptr;
        }
        // A mirror offer names no size: the pictures are the shared display's,
        // which the stream's start names.
        const auto start = viewer->start();
        EXPECT_TRUE(start);
        const auto main = platform::mainCaptureDisplay(platform::listCaptureDisplays());
        const auto expected =
            offer.sourceWidth ? std::pair{*offer.sourceWidth, *offer.sourceHeight}
                              : std::pair{static_cast<std::int64_t>(main ? main->bounds.size.width : -1),
                                          static_cast<std::int64_t>(main ? main->bounds.size.height : -1)};
        EXPECT_EQ(viewer->size(), expected);
        if (start) {
            EXPECT_EQ((std::pair{start->width, start->height}), expected);
        }
        return viewer;
    }

    // The viewer's first picture is reported; the host's share becomes active.
    void reportActive(const TabletScreenOfferFrame& offer) {
        client->sendScreenState(offer, "active", "Rendered.");
        EXPECT_TRUE(eventually(
            [&] { return service->screenCoordinator().snapshot().phase == ScreenPhase::active; },
            30s));
    }

    // The tablet stops viewing: the host ends its share and its capture and
    // answers "stopped", which clears the tablet's screen.
    void stopViewing(const TabletScreenOfferFrame& offer) {
        client->stopScreen(offer, "user_stop");
        EXPECT_TRUE(eventually(
            [&] {
                return service->screenCoordinator().snapshot().phase == ScreenPhase::stopped &&
                       !service->hostScreenTelemetry();
            },
            30s));
        const auto answer = events.wait(Kind::screenState, 1, 30s);
        ASSERT_TRUE(answer) << "the host did not answer the stop";
        EXPECT_EQ(answer->as<TabletScreenStateFrame>().state, "stopped");
        EXPECT_EQ(answer->as<TabletScreenStateFrame>().streamID, offer.streamID);
        EXPECT_FALSE(ClientAccess::held(*client).screen) << "the tablet still holds the stopped screen";
    }

    // The host's rows and the tablet's close, for a failure message.
    std::string hostLog() const {
        std::string text;
        for (const auto& row : log->events()) {
            text += row.flow + "/" + row.eventName + " " + row.message;
            for (const auto& [key, value] : row.details) {
                text += " " + key + "=" + value;
            }
            text += "\n";
        }
        if (const auto closed = events.wait(Kind::closed, 1, 0ms)) {
            text += "tablet closed: " + closed->as<std::string>() + "\n";
        }
        return text;
    }

    // The tablet and the host read the same (hand-moved) wall clock.
    TabletWallClock tabletClock = [clock = clockState] { return clock->value; };
    std::shared_ptr<OneInterface> interfaces = std::make_shared<OneInterface>();
    Recorder<std::uint16_t> ready;
    EventLog events;
    std::shared_ptr<TabletWorkspaceClient> client;
    TabletWorkspaceStateFrame active;
    std::unique_ptr<X11Painter> painter;
    const std::uint32_t steadyColour = 0x336699;
    std::uint32_t steady = 0;
    std::uint32_t ticker = 0;
    std::uint32_t tickerColour = 0x204080;
};

TEST_F(TabletClientInVethNamespace, PairsFromTheHostsInvitationTradesClipboardFramesAndEndsOnBothSides) {
    const auto active = pair();
    ASSERT_FALSE(HasFailure());

    // The tablet's clipboard text reaches the host's clipboard; the host's
    // decision comes back to the tablet as a feature frame.
    const std::string text = "Notes from the tablet";
    client->sendFeaturePayloadAndWait(clipboardOffer(active, "clip-tablet-1", text)).get();
    ASSERT_TRUE(eventually([&] {
        return service->featureCoordinator().snapshot().clipboard.phase == ClipboardPhase::offered;
    }));
    EXPECT_EQ(service->featureCoordinator().snapshot().clipboard.previewText, text);
    ASSERT_TRUE(service->decideClipboard(true));
    EXPECT_EQ(service->acceptedClipboardText(), text);
    const auto feature = events.wait(Kind::feature);
    ASSERT_TRUE(feature);
    const auto decision = platform::parseJsonObject(stringOf(feature->as<Bytes>()));
    EXPECT_EQ(decision.at("type"), "workspace.clipboard.decision");
    EXPECT_EQ(decision.at("operation_id"), "clip-tablet-1");
    EXPECT_EQ(decision.at("accepted"), true);
    EXPECT_EQ(decision.at("session_id"), *active.sessionID);

    endFromTheTablet(active, 4);
}

// The invitation pins the host's key: a second service with its own key at the
// invitation's address (an invitation that names its port) is refused in the
// handshake before any workspace frame; the real invitation then pairs.
TEST_F(TabletClientInVethNamespace, AnImpostorAtTheInvitationsAddressIsRefusedAndTheRealHostPairs) {
    startHost();
    const auto invitation = service->makeWorkspaceQRInvitation(std::nullopt);
    ASSERT_TRUE(invitation);
    const auto realHost = service;
    const auto realCoordinator = coordinator;

    makeService(std::string(hostID), {}, {"workspace.client"},
                channelConfiguration(std::string(hostID), 0x66));
    const auto impostor = service;
    impostor->setHostInterfaceSource(interfaces);
    Recorder<std::uint16_t> impostorReady;
    impostor->startListener(0, [&](std::uint16_t bound) { impostorReady.add(bound); });
    ASSERT_TRUE(impostorReady.waitForCount(1, 30s));
    const auto diverted = WorkspaceQRInvitation::make(
        invitation->invitationID(), invitation->serviceInstanceID(), invitation->deviceID(),
        invitation->displayName(), invitation->platform(), invitation->host(), impostorReady.values().front(),
        invitation->capabilities(), invitation->journeyHint(), invitation->expiresAt(), tabletClock(),
        invitation->hostIdentityFingerprint());

    client = TabletWorkspaceClient::make(scan(diverted.encodedURL()), tabletIdentity, tabletOptions(),
                                              channelConfiguration(tabletIdentity.deviceID, 0x11),
                                              events.handler());
    const auto closed = events.wait(Kind::closed, 1, 30s);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->as<std::string>().starts_with("secure channel failure")) << closed->as<std::string>();
    EXPECT_EQ(events.count(Kind::state), 0u);
    EXPECT_EQ(events.count(Kind::connectionReady), 0u);
    EXPECT_EQ(coordinator->current().status, Status::idle) << "the impostor shows a pairing code";
    EXPECT_FALSE(coordinator->current().pairingChallenge);
    EXPECT_TRUE(rows("workspace", "request_route_validated").empty())
        << "the impostor read a workspace request";
    client->close();
    client.reset();
    EXPECT_EQ(events.count(Kind::closed), 1u);
    impostor->stop();
    impostor->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});

    // The real invitation reaches the real host, which shows the code the tablet shows.
    service = realHost;
    coordinator = realCoordinator;
    EventLog realEvents;
    client = TabletWorkspaceClient::make(scan(invitation->encodedURL()), tabletIdentity, tabletOptions(),
                                              channelConfiguration(tabletIdentity.deviceID, 0x11),
                                              realEvents.handler());
    const auto pending = realEvents.wait(Kind::state, 1, 30s);
    ASSERT_TRUE(pending);
    const auto frame = pending->as<TabletWorkspaceStateFrame>();
    EXPECT_EQ(frame.state, "pending");
    ASSERT_TRUE(frame.challenge);
    EXPECT_TRUE(eventually([&] { return coordinator->current().pairingChallenge == frame.challenge; }));
    EXPECT_EQ(realEvents.count(Kind::closed), 0u);
}

// The host's own clock decides an invitation's five minutes: a code the tablet still
// takes for current is admitted until they have passed on the host's continuous time
// and refused after.
TEST_F(TabletClientInVethNamespace, AnInvitationAdmitsForItsFiveMinutesOnTheHostsClockAndNotAfter) {
    std::size_t hosts = 0;
    for (const int seconds : {299, 301}) {
        SCOPED_TRACE(seconds);
        const bool admitted = seconds < 300;
        continuousTime = std::make_shared<platform::ManualContinuousTime>();
        makeService(std::string(hostID), {}, {"workspace.client"},
                    channelConfiguration(std::string(hostID), hostKey));
        service->setHostInterfaceSource(interfaces);
        service->startListener(0, [this](std::uint16_t bound) { ready.add(bound); });
        ASSERT_TRUE(ready.waitForCount(++hosts));
        const auto invitation = service->makeWorkspaceQRInvitation(std::nullopt);
        ASSERT_TRUE(invitation);
        continuousTime->advance(std::chrono::seconds(seconds));
        const auto before = rows("qr", "invitation_admission").size();

        EventLog caseEvents;
        client = TabletWorkspaceClient::make(scan(invitation->encodedURL()), tabletIdentity,
                                                  tabletOptions(),
                                                  channelConfiguration(tabletIdentity.deviceID, 0x11),
                                                  caseEvents.handler());
        ASSERT_TRUE(eventually([&] { return rows("qr", "invitation_admission").size() > before; }));
        EXPECT_EQ(rows("qr", "invitation_admission").back().message, admitted ? "valid" : "expired");
        if (admitted) {
            const auto pending = caseEvents.wait(Kind::state, 1, 30s);
            ASSERT_TRUE(pending);
            EXPECT_TRUE(pending->as<TabletWorkspaceStateFrame>().challenge);
        } else {
            EXPECT_FALSE(coordinator->current().pairingChallenge) << "an expired invitation showed a code";
            EXPECT_NE(coordinator->current().status, Status::incoming);
        }
        client->close();
        client.reset();
        service->stop();
        service->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
    }
}

// The tablet's viewer decodes the host's shared screen, its painted window
// included, and reports "active"; its stop is answered "stopped".
TEST_F(TabletClientInVethNamespace, ViewsTheHostsScreenWithItsWindowAndTheHostAnswersItsStop) {
    const auto offer = shareScreen();
    ASSERT_TRUE(offer);
    const auto viewer = view(*offer, 30, true);
    ASSERT_TRUE(viewer);

    // The window's middle, in the picture's pixels.
    const auto [width, height] = viewer->size();
    const auto main = platform::mainCaptureDisplay(platform::listCaptureDisplays());
    ASSERT_TRUE(main);
    const int x = static_cast<int>(400.0 * static_cast<double>(width) / main->bounds.size.width);
    const int y = static_cast<int>(300.0 * static_cast<double>(height) / main->bounds.size.height);
    EXPECT_TRUE(paintUntil([&] { return nearColour(viewer->colourAt(x, y).value_or(0), steadyColour); }))
        << std::hex << viewer->colourAt(x, y).value_or(0);
    EXPECT_EQ(viewer->error(), "");

    stopViewing(*offer);
    endFromTheTablet(active, 4);
    EXPECT_EQ(events.count(Kind::closed), 0u);
}

// The viewer goes to the background and comes back: the host suspends its share
// and resumes the same operation on a new stream (media generation 2) that decodes.
TEST_F(TabletClientInVethNamespace, SuspendsAndResumesTheViewerOnANewStreamThatDecodes) {
    const auto offer = shareScreen();
    ASSERT_TRUE(offer);
    auto viewer = view(*offer, 3, true);
    ASSERT_TRUE(viewer);

    client->requestViewerSuspend(*offer, "life-1", std::nullopt);
    const auto suspended = events.wait(Kind::viewerLifecycle, 1, 30s);
    ASSERT_TRUE(suspended);
    EXPECT_EQ(suspended->as<TabletViewerLifecycleEvent>().frame.phase, "suspended");
    viewer.reset();

    client->requestViewerResume(*offer, "life-1", std::nullopt);
    ASSERT_TRUE(paintUntil([&] { return events.count(Kind::viewerLifecycle) >= 2; }))
        << "the host did not answer the resume";
    const auto resumedEvent = events.wait(Kind::viewerLifecycle, 2)->as<TabletViewerLifecycleEvent>();
    EXPECT_EQ(resumedEvent.frame.phase, "resumed");
    EXPECT_EQ(resumedEvent.frame.mediaGeneration, 2);
    ASSERT_TRUE(resumedEvent.resumedOffer);
    const auto resumed = *resumedEvent.resumedOffer;
    EXPECT_EQ(resumed.screenOperationID, offer->screenOperationID);
    EXPECT_NE(resumed.streamID, offer->streamID);
    EXPECT_EQ(resumed.resolvedMediaGeneration(), 2);
    EXPECT_EQ(resumed.mediaHost, "198.18.0.1");
    EXPECT_EQ(ClientAccess::held(*client).screen, resumed) << "the first stream is still current";

    viewer = view(resumed, 3, false);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->error(), "");

    stopViewing(resumed);
    endFromTheTablet(active, 4);
    EXPECT_EQ(events.count(Kind::closed), 0u);
}

// Once the host allows control, a drag of touch samples moves the host's pointer
// (XTest) to the mapped point with one press and one release.
TEST_F(TabletClientInVethNamespace, DragsTheHostsPointerOnceTheHostAllowsControl) {
    realControlInput = platform::makeXTestInputBackend();
    realControlDisplays = std::make_shared<platform::CachedCaptureDisplays>(std::chrono::nanoseconds(0));
    const auto offer = shareScreen();
    ASSERT_TRUE(offer);
    reportActive(*offer);
    const auto main = platform::mainCaptureDisplay(platform::listCaptureDisplays());
    ASSERT_TRUE(main);
    X11ButtonWindow surface(static_cast<int>(main->bounds.origin.x), static_cast<int>(main->bounds.origin.y),
                            static_cast<int>(main->bounds.size.width),
                            static_cast<int>(main->bounds.size.height));

    const auto request = client->requestControl(*offer);
    EXPECT_EQ(request.screenOperationID, offer->screenOperationID);
    ASSERT_TRUE(eventually(
        [&] {
            return service->featureCoordinator().snapshot().control.phase ==
                   ControlPhase::awaitingDecision;
        },
        30s));
    ASSERT_TRUE(service->decideControl(true));
    const auto control = events.wait(Kind::controlState, 1, 30s);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->as<TabletControlStateFrame>().operationID, request.operationID);
    EXPECT_EQ(control->as<TabletControlStateFrame>().state, "active");

    const auto sample = [](std::uint64_t eventID, const char* phase, double x, double y) {
        TabletControlInputSample touch;
        touch.eventID = eventID;
        touch.contactID = 1;
        touch.source = "touch";
        touch.phase = phase;
        touch.x = x;
        touch.y = y;
        touch.timestampNs = static_cast<std::int64_t>(eventID) * 8'000'000;
        return touch;
    };
    client->sendControlInputBatch(request, {sample(1, "began", 0.3, 0.3), sample(2, "moved", 0.45, 0.35),
                                            sample(3, "moved", 0.6, 0.4), sample(4, "ended", 0.6, 0.4)});
    const double endX = main->bounds.origin.x + main->bounds.size.width * 0.6;
    const double endY = main->bounds.origin.y + main->bounds.size.height * 0.4;
    const auto buttons = surface.buttons(2);
    EXPECT_TRUE(eventually(
        [&] {
            const auto at = surface.pointer();
            return at && std::abs(at->first - endX) <= 1 && std::abs(at->second - endY) <= 1;
        },
        30s))
        << surface.pointer().value_or(std::pair{-1, -1}).first << ","
        << surface.pointer().value_or(std::pair{-1, -1}).second;
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_TRUE(std::get<0>(buttons[0]));
    EXPECT_NEAR(std::get<1>(buttons[0]), main->bounds.origin.x + main->bounds.size.width * 0.3, 1);
    EXPECT_NEAR(std::get<2>(buttons[0]), main->bounds.origin.y + main->bounds.size.height * 0.3, 1);
    EXPECT_FALSE(std::get<0>(buttons[1]));
    EXPECT_NEAR(std::get<1>(buttons[1]), endX, 1);
    EXPECT_NEAR(std::get<2>(buttons[1]), endY, 1);

    client->stopControl(request, "user_stop");
    EXPECT_TRUE(eventually(
        [&] {
            return service->featureCoordinator().snapshot().control.phase == ControlPhase::stopped;
        },
        30s));
    EXPECT_EQ(surface.buttonsSoFar().size(), 2u) << "more than one press and one release";
    EXPECT_EQ(events.count(Kind::closed), 0u);

    stopViewing(*offer);
    endFromTheTablet(active, 4);
}

// The host starts the pad on a region of its screen; the tablet confirms and
// signs live strokes, which the host injects inside the region; the host's
// "user_done" clears the pad on both sides.
TEST_F(TabletClientInVethNamespace, SignsIntoTheHostsRegionAndTheHostsStopClearsThePad) {
    X11ButtonWindow document(50, 50, 700, 500); // the frontmost application the strokes go to
    const auto main = platform::mainCaptureDisplay(platform::listCaptureDisplays());
    ASSERT_TRUE(main);
    active = pair();
    ASSERT_FALSE(HasFailure());

    auto starting = std::async(std::launch::async, [&] {
        return service->startSignaturePad({{200, 150}, {320, 240}}, main->displayID, std::nullopt);
    });
    const auto offered = events.wait(Kind::signaturePadOffer, 1, 30s);
    ASSERT_TRUE(offered);
    const auto started = starting.get();
    ASSERT_TRUE(started.applied) << started.message;
    const auto offer = offered->as<SignaturePadOfferFrame>();
    EXPECT_EQ(offer.sessionID, *active.sessionID);
    EXPECT_EQ(offer.regionWidth, 320);
    EXPECT_EQ(offer.regionHeight, 240);

    client->sendSignaturePadState(offer, "ready", "Preview shown.", std::nullopt, 0);
    ASSERT_TRUE(eventually(
        [&] {
            return service->featureCoordinator().snapshot().signaturePad.phase ==
                   SignaturePadPhase::ready;
        },
        30s));

    const auto sample = [](std::uint64_t sequence, const char* type, double u, double v) {
        return SignaturePadInputSample{sequence, 1, type, "stylus", u, v, 0.5, 1'000};
    };
    client->sendSignaturePadInputBatch(offer,
                                       {sample(1, "pointer_down", 0.25, 0.5),
                                        sample(2, "pointer_move", 0.5, 0.5),
                                        sample(3, "pointer_up", 0.75, 0.5)},
                                       SignaturePadDeliveryMode::live, std::nullopt, std::nullopt);
    EXPECT_EQ(document.buttons(2),
              (std::vector<std::tuple<bool, int, int>>{{true, 280, 270}, {false, 440, 270}}));

    const auto stopped = service->stopSignaturePad("user_done", std::nullopt);
    EXPECT_TRUE(stopped.applied) << stopped.message;
    const auto stop = events.wait(Kind::signaturePadStop, 1, 30s);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->as<SignaturePadStopFrame>().reason, "user_done");
    EXPECT_EQ(stop->as<SignaturePadStopFrame>().signatureOperationID, offer.signatureOperationID);
    // The stop is reported, then the pad is cleared.
    EXPECT_TRUE(eventually([&] { return !ClientAccess::held(*client).pad; }, 30s))
        << "the tablet still holds the stopped pad";
    EXPECT_FALSE(service->activeSignaturePadRegion());
    EXPECT_EQ(events.count(Kind::closed), 0u) << hostLog();

    endFromTheTablet(active, 4);
}

// An output that takes every frame; the host's receiver needs one to be ready.
struct DiscardingCameraOutput final : CameraFramePublishing {
    void begin(std::string_view, std::string_view) override {}
    bool publish(const CameraDecodedFrame&, std::string_view, std::string_view) override {
        return true;
    }
    void end(const std::optional<std::string>&, const std::optional<std::string>&) override {}
};

// The tablet offers its camera to a host whose receiver is ready: the host's user
// first refuses (the decision names its reason), then allows (the decision names
// the prepared stream); the tablet's "stopped" leaves no camera owner on either side.
TEST_F(TabletClientInVethNamespace, AsksForTheCameraAndItsStopLeavesNoCameraOwner) {
    cameraReadiness.extensionEmbedded = true;
    cameraReadiness.systemExtensionApproved = true;
    cameraReadiness.appGroupAvailable = true;
    cameraReadiness.networkReceiverReady = true;
    cameraReadiness.sinkStreamReady = true;
    cameraSink = std::make_shared<DiscardingCameraOutput>();
    active = pair();
    ASSERT_FALSE(HasFailure());

    // The request the host shows its user, and the tablet's copy of the decision.
    const auto decide = [&](bool allowed, std::size_t n) -> std::optional<WorkspaceCameraDecision> {
        const auto request = client->requestCamera(1280, 720, 30, CameraSourceKind::camera);
        EXPECT_TRUE(client->currentCameraOwner());
        // The host's user decides once the request shows: its phase, set after the request is kept.
        EXPECT_TRUE(eventually(
            [&] {
                return service->activeCameraRequest().has_value() &&
                       service->cameraSnapshot().phase == CameraPhase::requested;
            },
            30s))
            << hostLog();
        EXPECT_TRUE(service->decideCamera(allowed, nullptr)) << hostLog();
        const auto decided = events.wait(Kind::cameraDecision, n, 30s);
        if (!decided) {
            ADD_FAILURE() << "no camera decision\n" << hostLog();
            return std::nullopt;
        }
        const auto decision = decided->as<WorkspaceCameraDecision>();
        EXPECT_EQ(decision.cameraOperationId, request.cameraOperationId);
        EXPECT_EQ(decision.allowed, allowed);
        EXPECT_FALSE(decision.reason.empty());
        return decision;
    };

    const auto denied = decide(false, 1);
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->reason, "denied");
    EXPECT_FALSE(denied->cameraStreamId);
    // The refusal is reported, then the request is forgotten.
    ASSERT_TRUE(eventually([&] { return !client->currentCameraOwner(); }, 30s));
    EXPECT_TRUE(eventually([&] { return !service->activeCameraRequest(); }, 30s));

    const auto allowed = decide(true, 2);
    ASSERT_TRUE(allowed);
    ASSERT_TRUE(allowed->cameraStreamId);
    EXPECT_FALSE(allowed->cameraStreamId->empty());
    const auto owner = client->currentCameraOwner();
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->streamID, allowed->cameraStreamId);

    client->sendCameraState(owner->request, "stopped", "user_stop", owner->streamID, 1);
    EXPECT_FALSE(client->currentCameraOwner());
    EXPECT_TRUE(eventually([&] { return !service->activeCameraRequest(); }, 30s)) << hostLog();
    EXPECT_EQ(events.count(Kind::closed), 0u) << hostLog();

    endFromTheTablet(active, 4);
}

} // namespace
} // namespace tablet_client_workspace_end_to_end_tests
} // namespace quandrel::testing
