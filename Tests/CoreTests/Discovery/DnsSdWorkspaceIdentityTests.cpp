#include "Platform/Json/Json.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"

#include "PlatformTests/Network/NetworkTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dns_sd_workspace_identity_tests {
namespace {

using namespace quandrel;
using platform::Json;
using DiscoveryError = DnsSdWorkspaceDiscoveryError;

namespace {

const std::string sid = "AbCdEfGhIjKlMnOpQrStUv";
const std::string hostID = "mac-00000000-0000-4000-8000-000000000001";
const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));

DnsSdWorkspaceIdentityResolve request() {
    return DnsSdWorkspaceIdentityResolve::make("3f1c2a9e-5d4b-4c7a-9e2f-0a1b2c3d4e5f", "ipad-7", sid,
                                               "8e7d6c5b-4a39-4281-b7c6-d5e4f3a2b1c0");
}

DnsSdWorkspaceIdentity reply() {
    return DnsSdWorkspaceIdentity::make(request(), hostID, "Studio", "macos",
                                        {"workspace.host", "secure.channel.v1"}, "192.168.1.20", 48225);
}

Bytes jsonBytes(const std::string& text) {
    return bytesOf(text);
}

// The error a call throws: a discovery error's case, "json" for the JSON
// layer's own errors, "" when nothing is thrown.
std::string outcome(const std::function<void()>& body) {
    try {
        body();
    } catch (const DiscoveryError& error) {
        return error == DiscoveryError::expiredInstance()   ? "expired"
               : error == DiscoveryError::invalidIdentity() ? "invalid"
                                                            : "other";
    } catch (const platform::JsonReadError&) {
        return "json";
    }
    return "";
}

} // namespace

TEST(DnsSdWorkspaceIdentityResolve, RoundTripsThroughStrictDecoding) {
    const auto original = request();
    EXPECT_EQ(DnsSdWorkspaceIdentityResolve::decodeStrict(original.jsonData()), original);
    EXPECT_EQ(DnsSdWorkspaceIdentityResolve::wireKeys().size(), 6u);
    EXPECT_EQ(original.toJson()["type"], "workspace.discovery.resolve");
    EXPECT_EQ(original.toJson()["protocol_version"], "0.1");
}

TEST(DnsSdWorkspaceIdentityResolve, StrictDecodingWantsExactlyTheKeys) {
    Json extra = request().toJson();
    extra["note"] = nullptr;
    Json missing = request().toJson();
    missing.erase("nonce");
    Json numeric = request().toJson();
    numeric["request_id"] = 7;
    const auto decode = [](const std::string& text) {
        return outcome([&] { (void)DnsSdWorkspaceIdentityResolve::decodeStrict(jsonBytes(text)); });
    };
    EXPECT_EQ(decode(platform::writeJson(extra)), "invalid");
    EXPECT_EQ(decode(platform::writeJson(missing)), "invalid");
    EXPECT_EQ(decode("[1,2]"), "invalid");
    EXPECT_EQ(decode(platform::writeJson(numeric)), "json");
    EXPECT_EQ(decode("\"workspace.discovery.resolve\""), "json");
    EXPECT_EQ(decode("{\"type\":"), "json");
}

TEST(DnsSdWorkspaceIdentityResolve, HostCheck) {
    struct Case {
        const char* name;
        std::function<void(DnsSdWorkspaceIdentityResolve&)> change;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"as sent", [](auto&) {}, ""},
        {"type", [](auto& r) { r.type = "workspace.discovery.identity"; }, "invalid"},
        {"version", [](auto& r) { r.protocolVersion = "0.2"; }, "invalid"},
        {"request id of 128 bytes", [](auto& r) { r.requestID = std::string(128, 'r'); }, ""},
        {"request id of 129 bytes", [](auto& r) { r.requestID = std::string(129, 'r'); }, "invalid"},
        {"blank request id", [](auto& r) { r.requestID = "   "; }, "invalid"},
        {"client id of 256 bytes", [](auto& r) { r.clientDeviceID = std::string(256, 'c'); }, ""},
        {"client id of 257 bytes", [](auto& r) { r.clientDeviceID = std::string(257, 'c'); }, "invalid"},
        {"blank client id", [](auto& r) { r.clientDeviceID = "\n"; }, "invalid"},
        {"client is the host", [](auto& r) { r.clientDeviceID = hostID; }, "invalid"},
        {"malformed instance", [](auto& r) { r.instanceID = "short"; }, "invalid"},
        {"other instance", [](auto& r) { r.instanceID = "ZZZZEfGhIjKlMnOpQrStUv"; }, "expired"},
        {"instance with a leading space", [](auto& r) { r.instanceID = " " + sid; }, "expired"},
        {"nonce of 21 characters", [](auto& r) { r.nonce = std::string(21, 'n'); }, "invalid"},
        {"nonce with a space", [](auto& r) { r.nonce = " " + std::string(22, 'n'); }, "invalid"},
    };
    for (const auto& c : cases) {
        auto resolve = request();
        c.change(resolve);
        EXPECT_EQ(outcome([&] { resolve.validate(sid, hostID); }), c.expected) << c.name;
    }
}

TEST(DnsSdWorkspaceIdentity, HostBuildsAReplyThatPassesTheClientChecks) {
    const auto identity = DnsSdWorkspaceIdentity::make(
        request(), hostID, "Studio", "macos", {"b", "workspace.host", "a", "b"}, "192.168.1.20", 48225);
    EXPECT_EQ(identity.capabilities, (std::vector<std::string>{"a", "b", "workspace.host"}));
    EXPECT_EQ(identity.sessionTarget, "bridge-session://192.168.1.20:48225");
    EXPECT_EQ(identity.expiresInSeconds, 6);
    EXPECT_EQ(identity.appRole, "desktop_unified");
    EXPECT_EQ(identity.endpointKind, "bridge_session");
    EXPECT_EQ(identity.framing, "tcp.length-prefixed-json");
    EXPECT_EQ(identity.requestID, request().requestID);
    EXPECT_EQ(identity.nonce, request().nonce);
    EXPECT_EQ(DnsSdWorkspaceIdentity::decodeStrict(identity.jsonData()), identity);
    EXPECT_NO_THROW(identity.validate(request(), "192.168.1.20", 48225, now));
    // The host's bytes are compact, with "/" escaped as the peers' encoders write it.
    EXPECT_NE(stringOf(identity.jsonData()).find("bridge-session:\\/\\/192.168.1.20:48225"),
              std::string::npos);
}

TEST(DnsSdWorkspaceIdentity, StrictDecodingWantsExactlyTheKeys) {
    Json extra = reply().toJson();
    extra["seventeenth"] = "x";
    Json missing = reply().toJson();
    missing.erase("expires_in_seconds");
    Json fractional = reply().toJson();
    fractional["port"] = 48225.5;
    EXPECT_EQ(
        outcome([&] { (void)DnsSdWorkspaceIdentity::decodeStrict(bytesOf(platform::writeJson(extra))); }),
        "invalid");
    EXPECT_EQ(
        outcome([&] { (void)DnsSdWorkspaceIdentity::decodeStrict(bytesOf(platform::writeJson(missing))); }),
        "invalid");
    EXPECT_EQ(outcome([&] {
                  (void)DnsSdWorkspaceIdentity::decodeStrict(bytesOf(platform::writeJson(fractional)));
              }),
              "json");
}

TEST(DnsSdWorkspaceIdentity, ClientContractCheck) {
    struct Case {
        const char* name;
        std::function<void(DnsSdWorkspaceIdentity&)> change;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"as built", [](auto&) {}, ""},
        {"type", [](auto& i) { i.type = "workspace.discovery.resolve"; }, "invalid"},
        {"version", [](auto& i) { i.protocolVersion = "0.2"; }, "invalid"},
        {"request id", [](auto& i) { i.requestID += "x"; }, "invalid"},
        {"instance id", [](auto& i) { i.instanceID = "ZZZZEfGhIjKlMnOpQrStUv"; }, "invalid"},
        {"nonce", [](auto& i) { i.nonce += "x"; }, "invalid"},
        {"host id is the client", [](auto& i) { i.hostDeviceID = "ipad-7"; }, "invalid"},
        {"host id of 257 bytes", [](auto& i) { i.hostDeviceID = std::string(257, 'h'); }, "invalid"},
        {"display name of 128 bytes", [](auto& i) { i.displayName = std::string(128, 'd'); }, ""},
        {"display name of 129 bytes", [](auto& i) { i.displayName = std::string(129, 'd'); }, "invalid"},
        {"blank display name", [](auto& i) { i.displayName = " "; }, "invalid"},
        {"windows", [](auto& i) { i.platform = "windows"; }, ""},
        {"ipados", [](auto& i) { i.platform = "ipados"; }, "invalid"},
        {"app role", [](auto& i) { i.appRole = "host"; }, "invalid"},
        {"endpoint kind", [](auto& i) { i.endpointKind = "direct_screen"; }, "invalid"},
        {"framing", [](auto& i) { i.framing = "tcp"; }, "invalid"},
        {"duplicate capability",
         [](auto& i) {
             i.capabilities = {"workspace.host", "workspace.host"};
         },
         "invalid"},
        {"no capability", [](auto& i) { i.capabilities = {}; }, "invalid"},
        {"blank capability",
         [](auto& i) {
             i.capabilities = {"workspace.host", "  "};
         },
         "invalid"},
        {"without workspace.host", [](auto& i) { i.capabilities = {"screen.host"}; }, "invalid"},
        {"port 0",
         [](auto& i) {
             i.port = 0;
             i.sessionTarget = "bridge-session://192.168.1.20:0";
         },
         "invalid"},
        {"port 65536",
         [](auto& i) {
             i.port = 65536;
             i.sessionTarget = "bridge-session://192.168.1.20:65536";
         },
         "invalid"},
        {"session target spelled differently",
         [](auto& i) { i.sessionTarget = "bridge-session://192.168.001.020:48225"; }, "invalid"},
        {"expiry 0", [](auto& i) { i.expiresInSeconds = 0; }, "invalid"},
        {"expiry 120", [](auto& i) { i.expiresInSeconds = 120; }, ""},
        {"expiry 121", [](auto& i) { i.expiresInSeconds = 121; }, "invalid"},
        // A DNS name passes the contract, never the route check (below).
        {"DNS host",
         [](auto& i) {
             i.host = "studio.local";
             i.sessionTarget = "bridge-session://studio.local:48225";
         },
         ""},
    };
    for (const auto& c : cases) {
        auto identity = reply();
        c.change(identity);
        EXPECT_EQ(outcome([&] { identity.validate(request(), now); }), c.expected) << c.name;
    }
}

TEST(DnsSdWorkspaceIdentity, RouteCheckComparesTheConnectedAddress) {
    auto named = reply();
    named.host = "studio.local";
    named.sessionTarget = "bridge-session://studio.local:48225";
    EXPECT_EQ(outcome([&] { named.validate(request(), "192.168.1.20", 48225, now); }), "invalid");
    EXPECT_EQ(outcome([&] { reply().validate(request(), "192.168.1.21", 48225, now); }), "invalid");
    EXPECT_EQ(outcome([&] { reply().validate(request(), "192.168.1.20", 48226, now); }), "invalid");
    EXPECT_EQ(outcome([&] { reply().validate(request(), "studio.local", 48225, now); }), "invalid");
    EXPECT_EQ(outcome([&] { reply().validate(request(), "192.168.1.20", 48225, now); }), "");
}

TEST(DnsSdResolvedWorkspaceIdentity, ExpiresAfterTheReplysSecondsAndNeedsItsInstance) {
    const platform::DnsSdBrowseResult browsed{
        platform::NetworkEndpoint::service("Studio-AbCdEfGh", "_quandrl._tcp", "local."),
        DnsSdWorkspaceTXTRecord::forInstanceID(sid).networkData(),
        {}};
    const auto service = DnsSdWorkspaceService::fromResult(browsed, now);
    const DnsSdResolvedWorkspaceIdentity resolved(service, reply(), now, nullptr);
    EXPECT_EQ(resolved.expiresAt(), now + std::chrono::seconds(6));
    const DnsSdResolvedWorkspaceIdentity copy(service, reply(), now,
                                              std::make_shared<DnsSdWorkspaceResolvedConnection>(nullptr));
    EXPECT_EQ(resolved, copy); // the holder is not compared

    auto other = reply();
    other.instanceID = "ZZZZEfGhIjKlMnOpQrStUv";
    EXPECT_THROW(DnsSdResolvedWorkspaceIdentity(service, other, now, nullptr), std::invalid_argument);
}

class DnsSdWorkspaceResolvedConnectionTest : public ::testing::Test {
protected:
    network_testing::Recorder<platform::ConnectionState> states;
    platform::NetworkContext context{1};
    std::shared_ptr<platform::NetworkQueue> queue = platform::NetworkQueue::make("test.identity", context);
    network_testing::RawListener listener;

    std::shared_ptr<platform::TcpConnection> connected() {
        auto connection = platform::TcpConnection::make(
            platform::NetworkEndpoint::hostPort("127.0.0.1", listener.port()), {}, queue);
        connection->setStateHandler([this](const platform::ConnectionState& state) { states.add(state); });
        connection->start();
        EXPECT_TRUE(states.waitUntil([](const auto& seen) {
            return network_testing::contains(seen, platform::ConnectionState::Kind::ready);
        }));
        return connection;
    }
};

TEST_F(DnsSdWorkspaceResolvedConnectionTest, HandsTheConnectionOverOnce) {
    auto connection = connected();
    auto peer = listener.accept();
    auto holder = std::make_shared<DnsSdWorkspaceResolvedConnection>(connection);
    connection.reset();

    auto taken = holder->take();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(holder->take(), nullptr);
    holder.reset();
    queue->sync([] {});
    EXPECT_EQ(taken->state().kind, platform::ConnectionState::Kind::ready);
    taken->cancel();
}

TEST_F(DnsSdWorkspaceResolvedConnectionTest, CancelsAConnectionNobodyTook) {
    auto connection = connected();
    auto peer = listener.accept();
    { DnsSdWorkspaceResolvedConnection holder(connection); }
    EXPECT_TRUE(states.waitUntil([](const auto& seen) {
        return network_testing::contains(seen, platform::ConnectionState::Kind::cancelled);
    }));
    // The peer sees the end of the stream.
    EXPECT_EQ(network_testing::readRaw(peer.get(), 1, 2000), "");
}

} // namespace
} // namespace dns_sd_workspace_identity_tests
