// The tablet client's session against a scripted host on 127.0.0.1, its
// ownership checks and its feature payload channel.

#include "HarnessKitTests/TabletClient/TabletWorkspaceClientTestSupport.hpp"

#include "Core/Discovery/WorkspaceQRInvitation.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"

#include <gtest/gtest.h>

namespace quandrel::tabletclienttest {
namespace tablet_workspace_session_tests {
namespace {

using Access = TabletWorkspaceClientTestAccess;
using Kind = Event::Kind;

const TabletWorkspaceIdentity padIdentity{"pad-1", "Pad", "pad-binding-key"};
const std::string staleText = "The Workspace frame belongs to another request or connection.";

TabletWorkspaceClient::Options options(std::vector<std::string> capabilities,
                                            std::optional<std::string> requestID = std::nullopt) {
    TabletWorkspaceClient::Options made;
    made.clientCapabilities = std::move(capabilities);
    made.requestID = std::move(requestID);
    return made;
}

std::int64_t unixMs(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

platform::Json stateFrame(const std::string& state, std::optional<std::string> session = std::nullopt,
                          std::string requestID = "request-1") {
    platform::Json json = {{"type", "workspace.request.state"}, {"protocol_version", "0.1"},
                           {"request_id", requestID},           {"host_device_id", "mac-host"},
                           {"client_device_id", "pad-1"},       {"state", state},
                           {"requires_pairing", false},         {"message", "Host says " + state}};
    if (session) {
        json["session_id"] = *session;
        json["connection_instance_id"] = "connection-1";
    }
    return json;
}

platform::Json featureFrame(const std::string& type = "workspace.clipboard.offer") {
    return {{"type", type},
            {"protocol_version", "0.1"},
            {"request_id", "request-1"},
            {"host_device_id", "mac-host"},
            {"client_device_id", "pad-1"},
            {"session_id", "session-1"},
            {"connection_instance_id", "connection-1"},
            {"operation_id", "clip-1"},
            {"text", "hello"}};
}

struct Session {
    explicit Session(std::optional<SecureChannelV1ControlConfiguration> hostChannel,
                     SecureChannelV1ControlConfiguration clientChannel,
                     std::vector<std::string> hostCapabilities = {"workspace.host", "secure.channel.v1"})
        : host(std::move(hostChannel)) {
        auto endpoint = host.endpoint(host.connect(), std::move(hostCapabilities));
        client =
            TabletWorkspaceClient::make(std::move(endpoint), padIdentity, options({"workspace.client"}),
                                             std::move(clientChannel), events.handler());
    }
    // Plain traffic: no channel on either side.
    static std::unique_ptr<Session> plain() {
        return std::make_unique<Session>(std::nullopt, channel("pad-1", 0x11, SecureChannelV1Mode::off));
    }
    // The channel up, then the workspace active.
    void activate() {
        Access::setActive(*client, std::nullopt, std::nullopt);
        host.send(stateFrame("active", "session-1"));
        ASSERT_TRUE(events.wait(Kind::state).has_value());
    }

    ScriptedHost host;
    EventLog events;
    std::shared_ptr<TabletWorkspaceClient> client;
};

// ---- Session lifecycle ----

TEST(TabletWorkspaceSession, TheFirstBytesFollowThePlan) {
    {
        auto session = Session::plain();
        ASSERT_TRUE(session->host.waitForFrames(1));
        const auto request = platform::parseJsonObject(session->host.frames().front());
        EXPECT_EQ(request.at("type"), "workspace.request");
        EXPECT_EQ(request.at("request_id"), "request-1");
        EXPECT_TRUE(session->events.wait(Kind::connectionReady).has_value());
    }
    {
        Session session(channel("mac-host", 0x22), channel("pad-1", 0x11));
        ASSERT_TRUE(session.host.waitForEstablished());
        ASSERT_TRUE(session.host.waitForFrames(1)); // the request follows the established channel
        EXPECT_EQ(platform::parseJsonObject(session.host.frames().front()).at("type"), "workspace.request");
        EXPECT_TRUE(session.events.wait(Kind::connectionReady).has_value());
        // Neither a second ready nor a second established sends another request.
        Access::connectionState(*session.client, platform::ConnectionState::ready());
        Access::established(*session.client);
        session.host.send(stateFrame("pending"));
        ASSERT_TRUE(session.events.wait(Kind::state).has_value());
        EXPECT_EQ(session.host.frames().size(), 1u);
        EXPECT_EQ(session.events.count(Kind::connectionReady), 1u);
    }
    struct Refused {
        bool advertises;
        bool signer;
        const char* text;
    };
    for (const auto& [advertises, signer, text] :
         {Refused{false, true, "peer does not offer the secure channel"},
          Refused{true, false, "secure channel identity unavailable"}}) {
        ScriptedHost host;
        auto endpoint = host.endpoint(
            host.connect(), advertises ? std::vector<std::string>{"workspace.host", "secure.channel.v1"}
                                       : std::vector<std::string>{"workspace.host"});
        EventLog events;
        auto client = TabletWorkspaceClient::make(
            std::move(endpoint), padIdentity, {},
            channel("pad-1", 0x11, SecureChannelV1Mode::required, signer), events.handler());
        const auto closed = events.wait(Kind::closed);
        ASSERT_TRUE(closed.has_value()) << text;
        EXPECT_EQ(closed->as<std::string>(), text);
        EXPECT_TRUE(host.waitForEndOfStream());
        EXPECT_EQ(host.rawByteCount(), 0u) << text;
        EXPECT_EQ(events.count(Kind::closed), 1u);
    }
}

TEST(TabletWorkspaceSession, ConfirmDuringTheHandshakeIsNotReady) {
    // A host that never answers the hello.
    Session session(std::nullopt, channel("pad-1", 0x11));
    ASSERT_TRUE(session.host.waitForFrames(0));
    try {
        session.client->confirm("123456");
        ADD_FAILURE() << "confirm went through before the channel was up";
    } catch (const SecureChannelV1TransportFailure& failure) {
        EXPECT_STREQ(failure.what(), "secure channel not ready");
    }
}

TEST(TabletWorkspaceSession, PairsEndsOnceAndForgetsTheWorkspaceOnTheHostsAnswer) {
    Session session(channel("mac-host", 0x22), channel("pad-1", 0x11));
    ASSERT_TRUE(session.host.waitForFrames(1));

    auto pending = stateFrame("pending");
    pending["requires_pairing"] = true;
    pending["challenge"] = session.host.pairingCode().value_or("000000");
    pending["pairing_expires_at_unix_ms"] = unixMs(std::chrono::system_clock::now() + 120s);
    session.host.send(pending);
    const auto shown = session.events.wait(Kind::state);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->as<TabletWorkspaceStateFrame>().challenge, session.host.pairingCode());
    session.client->confirm(*shown->as<TabletWorkspaceStateFrame>().challenge);
    ASSERT_TRUE(session.host.waitForFrames(2));
    const auto confirm = platform::parseJsonObject(session.host.frames()[1]);
    EXPECT_EQ(confirm.at("type"), "workspace.request.confirm");
    EXPECT_EQ(confirm.at("confirmed"), true);

    // No end before the workspace is active.
    EXPECT_THROW(session.client->endWorkspace("session-1", "connection-1"), TabletWorkspaceError);
    session.host.send(stateFrame("active", "session-1"));
    ASSERT_TRUE(session.events.wait(Kind::state, 2).has_value());
    EXPECT_EQ(Access::activeSession(*session.client), "session-1");

    for (const auto& [sessionID, connectionID] :
         {std::pair{"session-0", "connection-1"}, std::pair{"session-1", "x"}}) {
        EXPECT_THROW(session.client->endWorkspace(sessionID, connectionID), TabletWorkspaceError);
    }
    session.client->endWorkspace("session-1", "connection-1");
    EXPECT_THROW(session.client->endWorkspace("session-1", "connection-1"), TabletWorkspaceError)
        << "an end is already pending";
    const auto written = session.events.wait(Kind::workspaceEndWritten);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->as<TabletWorkspaceEndOwner>(), (TabletWorkspaceEndOwner{"session-1", "connection-1"}));
    ASSERT_TRUE(session.host.waitForFrames(3));
    const auto end = platform::parseJsonObject(session.host.frames()[2]);
    EXPECT_EQ(end.at("type"), "workspace.session.end");
    EXPECT_EQ(end.at("ended_by_device_id"), "pad-1");

    session.host.send(stateFrame("ended", "session-1"));
    ASSERT_TRUE(session.events.wait(Kind::state, 3).has_value());
    EXPECT_FALSE(Access::activeSession(*session.client).has_value());
    EXPECT_FALSE(Access::pendingEnd(*session.client).has_value());
    EXPECT_EQ(session.events.count(Kind::workspaceEndWritten), 1u);
    EXPECT_EQ(session.events.count(Kind::closed), 0u);
}

TEST(TabletWorkspaceSession, AnEndThatCouldNotBeHandedOverStaysRetryable) {
    auto session = Session::plain();
    session->activate();
    session->client->close(); // keeps the active pair; the transport refuses from now on
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            session->client->endWorkspace("session-1", "connection-1");
            ADD_FAILURE() << "the closed transport took the end";
        } catch (const SecureChannelV1TransportFailure& failure) {
            EXPECT_STREQ(failure.what(), "connection closed")
                << attempt; // not staleOwner: nothing was left pending
        }
    }
    EXPECT_FALSE(Access::pendingEnd(*session->client).has_value());
}

TEST(TabletWorkspaceSession, CloseSuppressesTheClosedEventsThatFollow) {
    auto session = Session::plain();
    ASSERT_TRUE(session->events.wait(Kind::connectionReady).has_value());
    session->client->close();
    EXPECT_TRUE(session->host.waitForEndOfStream());
    Access::drain(*session->client);
    EXPECT_EQ(session->events.count(Kind::closed), 0u);
}

TEST(TabletWorkspaceSession, AStaleFrameClosesWithOneEventAndNothingAfter) {
    auto session = Session::plain();
    session->host.send(stateFrame("pending", std::nullopt, "request-of-someone-else"));
    const auto closed = session->events.wait(Kind::closed);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->as<std::string>(), staleText);
    session->host.send(stateFrame("pending"));
    EXPECT_TRUE(session->host.waitForEndOfStream());
    Access::drain(*session->client);
    const auto all = session->events.all();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().kind, Kind::closed);
    EXPECT_EQ(session->events.count(Kind::closed), 1u);
    EXPECT_EQ(session->events.count(Kind::state), 0u);
}

TEST(TabletWorkspaceSession, TheLastFramesComeBeforeTheEndOfTheStream) {
    auto session = Session::plain();
    ASSERT_TRUE(session->events.wait(Kind::connectionReady).has_value());
    Bytes both = ScriptedHost::framed(stateFrame("pending").dump());
    const Bytes second = ScriptedHost::framed(stateFrame("allowed", "session-1").dump());
    both.insert(both.end(), second.begin(), second.end());
    session->host.sendRaw(both);
    session->host.endStream();
    const auto closed = session->events.wait(Kind::closed);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->as<std::string>(), "Workspace connection ended.");
    const auto all = session->events.all();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[all.size() - 3].kind, Kind::state);
    EXPECT_EQ(all[all.size() - 2].kind, Kind::state);
    EXPECT_EQ(all.back().kind, Kind::closed);
}

TEST(TabletWorkspaceSession, ConstructionRefusals) {
    ScriptedHost host;
    const auto connection = host.connect();
    const auto refused = [](const std::function<void()>& make) {
        try {
            make();
        } catch (const TabletWorkspaceError& error) {
            return error == TabletWorkspaceError::invalidEndpoint();
        }
        return false;
    };
    const auto config = channel("pad-1", 0x11, SecureChannelV1Mode::off);
    EXPECT_TRUE(refused([&] {
        TabletWorkspaceClient::make(host.endpoint(connection), padIdentity, options({}, "request-2"),
                                         config, {});
    }));
    EXPECT_TRUE(refused([&] {
        TabletWorkspaceClient::make(host.endpoint(connection), {"mac-host", "Same", "k"}, {}, config,
                                         {});
    }));
    EXPECT_TRUE(refused([&] {
        TabletWorkspaceClient::make(host.endpoint(connection, {"workspace.host"}, ""), padIdentity, {},
                                         config, {});
    }));
    EXPECT_TRUE(refused([&] {
        TabletWorkspaceClient::Options late;
        late.clock = [] { return std::chrono::system_clock::now() + 3600s; };
        TabletWorkspaceClient::make(host.endpoint(connection), padIdentity, late, config, {});
    }));
    // The connection is still there for a first client, and gone for a second.
    EventLog events;
    const auto endpoint = host.endpoint(connection);
    const auto first = TabletWorkspaceClient::make(endpoint, padIdentity, options({}, "request-1"),
                                                        config, events.handler());
    EXPECT_EQ(first->requestID(), "request-1");
    EXPECT_TRUE(refused([&] { TabletWorkspaceClient::make(endpoint, padIdentity, {}, config, {}); }));
}

// A scanned invitation pins the host's key and device whatever mode the caller
// asked for: an impostor at the invitation's address never gets the request.
TEST(TabletWorkspaceSession, AnImpostorAtTheInvitationsAddressIsRefusedInTheHandshake) {
    const auto realHost = channel("mac-host", 0x22);
    const auto now = std::chrono::system_clock::now();
    const auto invitation = WorkspaceQRInvitation::make(
        "invite-token-0123456789", "instance-1", "mac-host", "Studio", "macos", "198.18.0.1", 48'225,
        {"workspace.host", "secure.channel.v1"}, std::nullopt, now + 300s, now,
        SecureChannelV1Identity::fingerprint(realHost.signer->publicKey()));
    for (const bool impostor : {true, false}) {
        ScriptedHost host(impostor ? channel("mac-host", 0x66) : realHost);
        auto endpoint = host.endpoint(host.connect());
        endpoint.qrInvitation = invitation;
        EventLog events;
        const auto client = TabletWorkspaceClient::make(
            std::move(endpoint), padIdentity, options({"workspace.client"}),
            channel("pad-1", 0x11, SecureChannelV1Mode::off), events.handler());
        if (impostor) {
            const auto closed = events.wait(Kind::closed);
            ASSERT_TRUE(closed.has_value());
            EXPECT_TRUE(closed->as<std::string>().starts_with("secure channel failure"))
                << closed->as<std::string>();
            EXPECT_TRUE(host.waitForEndOfStream());
            EXPECT_TRUE(host.frames().empty()) << "the impostor got a workspace frame";
            EXPECT_FALSE(host.pairingCode().has_value());
            EXPECT_EQ(events.count(Kind::connectionReady), 0u);
            EXPECT_EQ(events.count(Kind::closed), 1u);
        } else {
            ASSERT_TRUE(host.waitForEstablished());
            ASSERT_TRUE(host.waitForFrames(1));
            const auto request = platform::parseJsonObject(host.frames().front());
            EXPECT_EQ(request.at("qr_invitation"), "invite-token-0123456789");
            EXPECT_TRUE(host.pairingCode().has_value());
            EXPECT_EQ(events.count(Kind::closed), 0u);
        }
    }
}

// ---- Ownership checks ----

TabletScreenOfferFrame screenOffer() {
    TabletScreenOfferFrame offer;
    offer.type = "workspace.screen.offer";
    offer.protocolVersion = "0.1";
    offer.requestID = "request-1";
    offer.hostDeviceID = "mac-host";
    offer.clientDeviceID = "pad-1";
    offer.sessionID = "session-1";
    offer.connectionInstanceID = "connection-1";
    offer.screenOperationID = "screen-1";
    offer.streamID = "stream-1";
    offer.mode = "mirror";
    offer.route = "capture_primary";
    offer.targetFPS = 30;
    offer.mediaHost = "198.18.0.1";
    offer.mediaPort = 40'001;
    offer.codec = "video/h264-annexb";
    offer.transport = "tcp.length-prefixed-binary-display-stream";
    return offer;
}

std::string outcome(const std::function<void()>& check) {
    try {
        check();
        return "accepted";
    } catch (const TabletWorkspaceError& error) {
        return error.kind == TabletWorkspaceError::Case::staleOwner ? "staleOwner" : error.text;
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
}

TEST(TabletWorkspaceOwnership, StateFramesAndOffersAgainstTheClient) {
    auto dnssd = Session::plain();
    const auto pairing = [](std::optional<std::string> challenge, std::optional<std::int64_t> expiry) {
        auto frame = TabletWorkspaceStateFrame::fromJson(stateFrame("pending"));
        frame.requiresPairing = true;
        frame.challenge = std::move(challenge);
        frame.pairingExpiresAtUnixMS = expiry;
        return frame;
    };
    const auto future = unixMs(std::chrono::system_clock::now() + 60s);
    const std::string pairingText = "Pairing state requires a current six-digit challenge.";
    const std::string ownedText = "Owned Workspace state requires session and connection identity.";
    const std::string offerText = "Screen offer is incomplete or incompatible.";
    const std::string topologyText = "Screen topology snapshot is incomplete.";

    // The same DNS-SD client with a QR invitation set: only its expiry rule differs.
    ScriptedHost qrHost;
    auto qrEndpoint = qrHost.endpoint(qrHost.connect());
    qrEndpoint.qrInvitation = WorkspaceQRInvitation::make(
        "invite-token-0123456789", "instance-1", "mac-host", "Studio", "macos", "198.18.0.1", 48'225,
        {"workspace.host", "secure.channel.v1"}, std::nullopt, std::chrono::system_clock::now() + 300s,
        std::chrono::system_clock::now(), std::string(43, 'A'));
    const auto qr =
        TabletWorkspaceClient::make(std::move(qrEndpoint), padIdentity, {}, channel("pad-1", 0x11), {});

    auto allowedEmpty = TabletWorkspaceStateFrame::fromJson(stateFrame("allowed", "session-1"));
    allowedEmpty.sessionID = "";
    auto wrongVersion = TabletWorkspaceStateFrame::fromJson(stateFrame("pending"));
    wrongVersion.protocolVersion = "0.2";

    struct Row {
        const char* name;
        std::function<void()> check;
        std::string expected;
    };
    const auto& client = *dnssd->client;
    const std::vector<Row> stateRows = {
        {"five digits", [&] { Access::validate(client, pairing("12345", future)); }, pairingText},
        {"six digits, expiry 1, DNS-SD", [&] { Access::validate(client, pairing("123456", 1)); },
         pairingText},
        {"six digits, expiry 1, QR", [&] { Access::validate(*qr, pairing("123456", 1)); }, "accepted"},
        {"six digits, no expiry", [&] { Access::validate(client, pairing("123456", std::nullopt)); },
         pairingText},
        {"Arabic-Indic digits",
         [&] { Access::validate(client, pairing("\u0661\u0662\u0663\u0664\u0665\u0666", future)); },
         "accepted"},
        {"current challenge", [&] { Access::validate(client, pairing("654321", future)); }, "accepted"},
        {"allowed, empty session", [&] { Access::validate(client, allowedEmpty); }, ownedText},
        {"pending without a pair",
         [&] { Access::validate(client, TabletWorkspaceStateFrame::fromJson(stateFrame("pending"))); },
         "accepted"},
        {"unknown state",
         [&] { Access::validate(client, TabletWorkspaceStateFrame::fromJson(stateFrame("paused"))); },
         "Workspace state is unsupported."},
        {"version 0.2", [&] { Access::validate(client, wrongVersion); }, "Workspace state is unsupported."},
        {"another request",
         [&] {
             Access::validate(
                 client, TabletWorkspaceStateFrame::fromJson(stateFrame("pending", std::nullopt, "r2")));
         },
         "staleOwner"},
    };
    for (const auto& row : stateRows) {
        EXPECT_EQ(outcome(row.check), row.expected) << row.name;
    }

    // Offers: before the workspace is active, then in it.
    EXPECT_EQ(outcome([&] { Access::validate(client, screenOffer()); }), offerText) << "before active";
    Access::setActive(*dnssd->client, "session-1", "connection-1");
    const auto with = [](const std::function<void(TabletScreenOfferFrame&)>& change) {
        auto offer = screenOffer();
        change(offer);
        return offer;
    };
    const std::vector<std::pair<std::string, TabletScreenOfferFrame>> offers = {
        {"accepted", screenOffer()},
        {offerText, with([](auto& o) { o.sourceWidth = 1920, o.sourceHeight = 1080; })},
        {offerText, with([](auto& o) { o.mode = "extend", o.route = "idd_virtual_display"; })},
        {offerText, with([](auto& o) {
             o.mode = "extend", o.route = "idd_virtual_display", o.sourceWidth = 0, o.sourceHeight = 1080;
         })},
        {"accepted", with([](auto& o) {
             o.mode = "extend", o.route = "idd_virtual_display", o.sourceWidth = 1920, o.sourceHeight = 1080;
         })},
        {"accepted", with([](auto& o) { o.mediaPort = 65'535; })},
        {offerText, with([](auto& o) { o.mediaPort = 0; })},
        {offerText, with([](auto& o) { o.mediaPort = 65'536; })},
        {offerText, with([](auto& o) { o.mediaGeneration = 0; })},
        {"accepted", with([](auto& o) { o.mediaGeneration = 2; })},
        {offerText, with([](auto& o) { o.mediaHost = "127.0.0.1"; })},
        {offerText, with([](auto& o) { o.sessionID = "session-0"; })},
        {topologyText, with([](auto& o) {
             o.placement = ScreenRelativePlacement::right;
             o.displayBounds = ScreenDisplayBounds{1920, 0, 1280, 800};
             o.primaryDisplayBounds = ScreenDisplayBounds{0, 0, 1920, 1080};
         })},
        {"staleOwner", with([](auto& o) { o.clientDeviceID = "pad-2"; })},
    };
    for (std::size_t index = 0; index < offers.size(); ++index) {
        EXPECT_EQ(outcome([&] { Access::validate(client, offers[index].second); }), offers[index].first)
            << index;
    }

    // The current screen compares every field, the frame rate too.
    Access::setCurrentScreen(*dnssd->client, screenOffer());
    EXPECT_EQ(outcome([&] { Access::validateCurrentScreen(client, screenOffer()); }), "accepted");
    EXPECT_EQ(
        outcome([&] { Access::validateCurrentScreen(client, with([](auto& o) { o.targetFPS = 60; })); }),
        "staleOwner");

    // A pad offer of another session is a stale owner, not an invalid frame.
    SignaturePadOfferFrame pad = padOffer();
    EXPECT_EQ(outcome([&] { Access::validate(client, pad); }), "accepted");
    pad.sessionID = "session-0";
    EXPECT_EQ(outcome([&] { Access::validate(client, pad); }), "staleOwner");
}

// ---- Feature payload channel ----

TEST(TabletWorkspaceFeatures, OwnershipOfFeaturePayloads) {
    auto session = Session::plain();
    ASSERT_TRUE(session->events.wait(Kind::connectionReady).has_value());
    auto& client = *session->client;
    const auto send = [&](const Bytes& data) { return outcome([&] { client.sendFeaturePayload(data); }); };
    const auto json = [](const platform::Json& frame) { return bytesOf(frame.dump()); };
    const std::string incomplete = "Workspace feature ownership is incomplete.";

    EXPECT_EQ(send(json(featureFrame())), "staleOwner") << "before active";
    session->activate();
    EXPECT_EQ(send(json(featureFrame())), "accepted");

    auto other = featureFrame();
    struct Row {
        const char* name;
        std::function<void(platform::Json&)> change;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"screen offer type", [](auto& f) { f["type"] = "workspace.screen.offer"; }, incomplete},
        {"version 0.2", [](auto& f) { f["protocol_version"] = "0.2"; }, incomplete},
        {"no operation", [](auto& f) { f.erase("operation_id"); }, incomplete},
        {"operation not text", [](auto& f) { f["operation_id"] = 7; }, incomplete},
        {"empty operation", [](auto& f) { f["operation_id"] = ""; }, "staleOwner"},
        {"earlier session", [](auto& f) { f["session_id"] = "session-0"; }, "staleOwner"},
        {"other connection", [](auto& f) { f["connection_instance_id"] = "connection-0"; }, "staleOwner"},
        {"other host", [](auto& f) { f["host_device_id"] = "mac-2"; }, "staleOwner"},
    };
    for (const auto& row : rows) {
        auto frame = featureFrame();
        row.change(frame);
        EXPECT_EQ(send(json(frame)), row.expected) << row.name;
    }
    EXPECT_TRUE(send(bytesOf("[1,2]")).starts_with("other: ")) << "an array is the transport's invalid frame";
    try {
        client.sendFeaturePayload(bytesOf("[1,2]"));
    } catch (const SecureChannelV1TransportFailure& failure) {
        EXPECT_EQ(failure, SecureChannelV1TransportFailure::invalidFrame());
    }

    // A binary file chunk with its owner in the metadata passes whole, both ways.
    const Bytes raw = {1, 2, 3, 4, 5};
    auto metadata = featureFrame("workspace.file.chunk");
    metadata.erase("text");
    metadata["transfer_id"] = "transfer-1";
    metadata["file_id"] = "file-1";
    metadata["chunk_index"] = 0;
    metadata["offset"] = 0;
    metadata["length"] = raw.size();
    metadata["sha256"] = FileTransferChunkValidator::sha256Hex(raw);
    Bytes binary;
    try {
        binary = WorkspaceFileBinaryCodec::pack(metadata, raw);
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    EXPECT_EQ(outcome([&] { client.receivePayloadForTesting(binary); }), "accepted");
    const auto feature = session->events.wait(Kind::feature);
    ASSERT_TRUE(feature.has_value());
    EXPECT_EQ(feature->as<Bytes>(), binary);
    Bytes broken = binary;
    broken[5] ^= 0x7f; // the metadata length
    EXPECT_NE(send(broken), "accepted");

    // No completion runs after a refusal; the waiting form throws at once on a closed transport.
    auto refusedCompleted = std::make_shared<std::atomic<bool>>(false);
    other["session_id"] = "session-0";
    EXPECT_EQ(outcome([&] {
                  client.sendFeaturePayload(
                      json(other), [refusedCompleted](std::exception_ptr) { *refusedCompleted = true; });
              }),
              "staleOwner");
    auto written = std::make_shared<std::promise<bool>>();
    auto writtenFuture = written->get_future();
    client.sendFeaturePayload(json(featureFrame()),
                              [written](std::exception_ptr error) { written->set_value(!error); });
    ASSERT_EQ(writtenFuture.wait_for(15s), std::future_status::ready);
    EXPECT_TRUE(writtenFuture.get());
    Access::drain(client);
    EXPECT_FALSE(*refusedCompleted);
    client.close();
    EXPECT_THROW((void)client.sendFeaturePayloadAndWait(json(featureFrame())),
                 SecureChannelV1TransportFailure);
}

TEST(TabletWorkspaceFeatures, FailedWritesGiveOneClosedEvent) {
    auto session = Session::plain();
    session->activate();
    session->host.reset(); // the connection is reset: its reads and writes fail from now on
    ASSERT_TRUE(session->events.wait(Kind::closed).has_value());
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            session->client->sendFeaturePayload(bytesOf(featureFrame().dump()));
        } catch (const std::exception&) {
            // refused at once by a transport that already failed: no event either
        }
    }
    Access::drain(*session->client);
    EXPECT_EQ(session->events.count(Kind::closed), 1u);
}

} // namespace
} // namespace tablet_workspace_session_tests
} // namespace quandrel::tabletclienttest
