// Any payload a host sends (JSON or a binary file frame) into an active tablet
// client's receive path is accepted, dropped or refused with a closed event and
// the client closed: never a crash, an escaped exception or undefined behaviour.
// The client sits on a connection that is never started: nothing leaves the process.
#include "QuandrelApple/TabletClient/IpadUnifiedWorkspaceClient.hpp"

#include <cstdlib>

namespace quandrel {

struct IpadUnifiedWorkspaceClientTestAccess {
    static void activate(IpadUnifiedWorkspaceClient& client) {
        std::lock_guard guard(client.lock_);
        client.activeSessionID_ = "session-1";
        client.activeConnectionInstanceID_ = "connection-1";
    }
};

} // namespace quandrel

namespace {

using namespace quandrel;

std::shared_ptr<IpadUnifiedWorkspaceClient> activeClient() {
    auto connection = platform::TcpConnection::make(platform::NetworkEndpoint::hostPort("198.18.0.1", 48'225),
                                                    platform::TcpParameters{},
                                                    platform::NetworkQueue::make("fuzz-never-started"));
    auto endpoint = IpadUnifiedWorkspaceEndpoint::make(
        "mac-host", "Studio", "macos", "198.18.0.1", 48'225, "bridge-session://198.18.0.1:48225",
        {"workspace.host"}, std::chrono::system_clock::now() + std::chrono::hours(1),
        BonjourWorkspaceServiceRoute{platform::NetworkEndpoint::hostPort("198.18.0.1", 48'225), "instance-1"},
        std::make_shared<BonjourWorkspaceResolvedConnection>(connection), "request-1", "instance-1");
    auto configuration = SecureChannelV1ControlConfiguration::unconfigured();
    configuration.mode = SecureChannelV1Mode::off;
    IpadUnifiedWorkspaceClient::Options options;
    options.clientCapabilities = {"workspace.client"};
    auto client = IpadUnifiedWorkspaceClient::make(std::move(endpoint), {"pad-1", "Pad", "pad-key"}, options,
                                                   std::move(configuration), [](const IpadUnifiedWorkspaceEvent&) {});
    IpadUnifiedWorkspaceClientTestAccess::activate(*client);
    return client;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto client = activeClient();
    try {
        client->receivePayloadForTesting(Bytes(data, data + size));
    } catch (...) {
        std::abort(); // the receive path reports every refusal as an event
    }
    client->close();
    return 0;
}
