// The tablet client against the real workspace service on 198.18.0.1 (the ctest
// entry *InVethNamespace*): the tablet scans the host's invitation, resolves the
// host at its address, pairs with the code both sides derived, trades clipboard
// frames and ends the workspace on both sides.

#include "QuandrelAppleTests/TabletClient/IpadUnifiedWorkspaceClientTestSupport.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "QuandrelApple/Discovery/BonjourWorkspaceDiscovery+IdentityResolver.hpp"
#include "QuandrelApple/FileTransfer/FileTransferChunkValidator.hpp"
#include "WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quandrel::testing {
namespace {

using Status = MacDesktopWorkspaceStatus;
using Kind = IpadUnifiedWorkspaceEvent::Kind;
using tabletclienttest::EventLog;

constexpr std::string_view hostID = "mac-host";
constexpr std::uint8_t hostKey = 0x22;
const IpadUnifiedWorkspaceIdentity tabletIdentity{"pad-1", "Pad", "pad-binding-key"};

// A clipboard text offer as the tablet writes it, owned by its active workspace.
Bytes clipboardOffer(const IpadUnifiedWorkspaceStateFrame& active, const std::string& operationID,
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
    IpadUnifiedWorkspaceEndpoint scan(const std::string& url) {
        const auto invitation = WorkspaceQRInvitation::fromEncodedURL(url, tabletClock());
        const BonjourWorkspaceService route{
            {platform::NetworkEndpoint::hostPort(invitation.host(), invitation.port()),
             invitation.serviceInstanceID().value_or("")},
            invitation.displayName(),
            tabletClock()};
        const auto resolved = BonjourWorkspaceIdentityResolver().resolve(route, tabletIdentity.deviceID, 2.0);
        auto endpoint = IpadUnifiedWorkspaceEndpoint::fromResolved(resolved, tabletClock);
        endpoint.qrInvitation = invitation;
        return endpoint;
    }

    IpadUnifiedWorkspaceClient::Options tabletOptions() const {
        IpadUnifiedWorkspaceClient::Options options;
        options.clientCapabilities = IpadUnifiedWorkspaceContract::macFeatureClientCapabilities();
        options.clock = tabletClock;
        return options;
    }

    // The state frame of the n-th state event.
    std::optional<IpadUnifiedWorkspaceStateFrame> state(std::size_t n) const {
        const auto event = events.wait(Kind::state, n);
        if (!event) {
            return std::nullopt;
        }
        return event->as<IpadUnifiedWorkspaceStateFrame>();
    }

    // Scans the host's invitation and pairs through to the active workspace; its "active" frame.
    IpadUnifiedWorkspaceStateFrame pair() {
        startHost();
        const auto invitation = service->makeWorkspaceQRInvitation(std::nullopt);
        if (!invitation) {
            ADD_FAILURE() << "no invitation";
            return {};
        }
        EXPECT_EQ(invitation->host(), "198.18.0.1");

        client = IpadUnifiedWorkspaceClient::make(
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

    // The tablet ends: its end is written, the host answers "ended" and is idle.
    void endFromTheTablet(const IpadUnifiedWorkspaceStateFrame& active, std::size_t endedStateEvent) {
        client->endWorkspace(*active.sessionID, *active.connectionInstanceID);
        const auto written = events.wait(Kind::workspaceEndWritten);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->as<IpadWorkspaceEndOwner>(),
                  (IpadWorkspaceEndOwner{*active.sessionID, *active.connectionInstanceID}));
        const auto ended = state(endedStateEvent);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->state, "ended");
        EXPECT_TRUE(eventually([&] { return coordinator->current().status == Status::idle; }));
        EXPECT_EQ(coordinator->current().lastOutcome, MacWorkspaceOutcome::ended);
        EXPECT_FALSE(service->activeConnection());
        EXPECT_THROW(client->endWorkspace(*active.sessionID, *active.connectionInstanceID),
                     IpadUnifiedWorkspaceError)
            << "the client still holds the ended workspace";
        EXPECT_EQ(events.count(Kind::workspaceEndWritten), 1u);
    }

    // The tablet and the host read the same (hand-moved) wall clock.
    IpadWallClock tabletClock = [clock = clockState] { return clock->value; };
    std::shared_ptr<OneInterface> interfaces = std::make_shared<OneInterface>();
    Recorder<std::uint16_t> ready;
    EventLog events;
    std::shared_ptr<IpadUnifiedWorkspaceClient> client;
};

TEST_F(TabletClientInVethNamespace, PairsFromTheHostsInvitationTradesClipboardFramesAndEndsOnBothSides) {
    const auto active = pair();
    ASSERT_FALSE(HasFailure());

    // The tablet's clipboard text reaches the host's clipboard; the host's
    // decision comes back to the tablet as a feature frame.
    const std::string text = "Notes from the tablet";
    client->sendFeaturePayloadAndWait(clipboardOffer(active, "clip-tablet-1", text)).get();
    ASSERT_TRUE(eventually([&] {
        return service->featureCoordinator().snapshot().clipboard.phase == MacUnifiedClipboardPhase::offered;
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

    client = IpadUnifiedWorkspaceClient::make(scan(diverted.encodedURL()), tabletIdentity, tabletOptions(),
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
    client = IpadUnifiedWorkspaceClient::make(scan(invitation->encodedURL()), tabletIdentity, tabletOptions(),
                                              channelConfiguration(tabletIdentity.deviceID, 0x11),
                                              realEvents.handler());
    const auto pending = realEvents.wait(Kind::state, 1, 30s);
    ASSERT_TRUE(pending);
    const auto frame = pending->as<IpadUnifiedWorkspaceStateFrame>();
    EXPECT_EQ(frame.state, "pending");
    ASSERT_TRUE(frame.challenge);
    EXPECT_TRUE(eventually([&] { return coordinator->current().pairingChallenge == frame.challenge; }));
    EXPECT_EQ(realEvents.count(Kind::closed), 0u);
}

TEST_F(TabletClientInVethNamespace, ViewsTheHostsScreenAndGetsControlApproved) {
    controlInput = std::make_shared<RecordingInputBackend>(true);
    const auto active = pair();
    ASSERT_FALSE(HasFailure());

    // The host shares its (X) screen: the offer binds on the tablet, whose
    // "active" report is the host's first rendered frame.
    const auto started = service->startScreen();
    ASSERT_TRUE(started.applied()) << started.message;
    const auto offered = events.wait(Kind::screenOffer, 1, 30s);
    ASSERT_TRUE(offered);
    const auto offer = offered->as<IpadUnifiedScreenOfferFrame>();
    EXPECT_EQ(offer.screenOperationID, started.snapshot.offer->screenOperationID);
    EXPECT_EQ(offer.sessionID, *active.sessionID);
    EXPECT_EQ(offer.mediaHost, "198.18.0.1");
    client->sendScreenState(offer, "active", "Rendered.");
    ASSERT_TRUE(eventually(
        [&] { return service->screenCoordinator().snapshot().phase == MacUnifiedScreenPhase::active; }, 20s));

    // The tablet asks for control of that screen; the host allows it.
    const auto request = client->requestControl(offer);
    EXPECT_EQ(request.screenOperationID, offer.screenOperationID);
    ASSERT_TRUE(eventually([&] {
        return service->featureCoordinator().snapshot().control.phase ==
               MacUnifiedControlPhase::awaitingDecision;
    }));
    ASSERT_TRUE(service->decideControl(true));
    const auto control = events.wait(Kind::controlState);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->as<IpadUnifiedControlStateFrame>().operationID, request.operationID);
    EXPECT_EQ(control->as<IpadUnifiedControlStateFrame>().state, "active");
    EXPECT_EQ(events.count(Kind::closed), 0u);

    // The tablet stops viewing: the host ends its share and its capture before the workspace ends.
    client->stopControl(request, "user_stop");
    client->stopScreen(offer, "user_stop");
    ASSERT_TRUE(eventually(
        [&] {
            return service->screenCoordinator().snapshot().phase == MacUnifiedScreenPhase::stopped &&
                   !service->hostScreenTelemetry();
        },
        20s));
    EXPECT_TRUE(
        eventually([&] { return events.count(Kind::screenState) + events.count(Kind::screenStop) > 0; }));

    endFromTheTablet(active, 4);
    EXPECT_EQ(events.count(Kind::closed), 0u);
}

} // namespace
} // namespace quandrel::testing
