// A nearby tablet asking a running application for a workspace, from a process of
// its own: it finds the host by DNS-SD, resolves it, requests, prints what the host
// answers and confirms the code once the host allows. One line per step:
//   found <instance> | pending <code> | allowed | active | failed <reason>
// Exits 0 once the workspace is active, 1 on a failure or after five minutes.
//   quandrel-workspace-request-client <device id> <display name> <key byte>

#include "Platform/Crypto/P256.hpp"
#include "QuandrelApple/Discovery/BonjourWorkspaceDiscovery+Browser.hpp"
#include "QuandrelApple/Discovery/BonjourWorkspaceDiscovery+IdentityResolver.hpp"
#include "QuandrelApple/TabletClient/IpadUnifiedWorkspaceClient.hpp"
#include "QuandrelApple/TabletClient/IpadUnifiedWorkspaceContract.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace quandrel;
using namespace std::chrono_literals;

namespace {

std::mutex lock;
std::condition_variable changed;
std::vector<std::string> states; // the host's state words, in order
std::optional<std::string> challenge;
std::optional<std::string> closed;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <device id> <display name> <key byte>\n", argv[0]);
        return 2;
    }
    const IpadUnifiedWorkspaceIdentity identity{argv[1], argv[2], std::string(argv[1]) + "-binding"};
    const auto keyByte = static_cast<std::uint8_t>(std::strtoul(argv[3], nullptr, 0));

    std::shared_ptr<IpadUnifiedWorkspaceClient> client;
    try {
        // The host may still be starting: browse and ask until it answers.
        std::optional<BonjourResolvedWorkspaceIdentity> resolved;
        const auto deadline = std::chrono::steady_clock::now() + 240s;
        std::string lastError = "no host found";
        while (!resolved) {
            if (std::chrono::steady_clock::now() > deadline) {
                say("failed " + lastError);
                return 1;
            }
            try {
                const auto services = BonjourWorkspaceBrowser().browse(1.0);
                if (!services.empty()) {
                    resolved = BonjourWorkspaceIdentityResolver().resolveFirstAvailable(services, identity.deviceID,
                                                                                       2.0);
                }
            } catch (const std::exception& error) {
                if (lastError != error.what()) {
                    lastError = error.what();
                    std::fprintf(stderr, "still looking: %s\n", lastError.c_str());
                }
            }
        }
        say("found " + resolved->service.serviceName);

        auto signer = std::make_shared<SecureChannelV1SoftwareSigner>(
            platform::P256PrivateKey::fromRawScalar(Bytes(32, keyByte)));
        auto channel = SecureChannelV1ControlConfiguration::forBuild(identity.deviceID, std::move(signer), {});
        channel.mode = SecureChannelV1Mode::required;
        IpadUnifiedWorkspaceClient::Options options;
        options.clientCapabilities = IpadUnifiedWorkspaceContract::macFeatureClientCapabilities();

        client = IpadUnifiedWorkspaceClient::make(
            IpadUnifiedWorkspaceEndpoint::fromResolved(*resolved), identity, options, std::move(channel),
            [](const IpadUnifiedWorkspaceEvent& event) {
                using Kind = IpadUnifiedWorkspaceEvent::Kind;
                std::lock_guard guard(lock);
                if (event.kind == Kind::closed) {
                    closed = event.as<std::string>();
                } else if (event.kind == Kind::state) {
                    const auto& state = event.as<IpadUnifiedWorkspaceStateFrame>();
                    states.push_back(state.state);
                    if (state.challenge) {
                        challenge = state.challenge;
                    }
                } else {
                    return;
                }
                changed.notify_all();
            });
    } catch (const std::exception& error) {
        say(std::string("failed ") + error.what());
        return 1;
    }

    // Acts on each state word once, in order, on this thread.
    int status = 1;
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    std::unique_lock guard(lock);
    while (true) {
        if (!changed.wait_until(guard, deadline, [&] { return closed || states.size() > seen; })) {
            say("failed no answer in time");
            break;
        }
        if (states.size() == seen) {
            say("failed " + *closed);
            break;
        }
        const auto word = states[seen++];
        if (word == "pending") {
            say("pending " + challenge.value_or(""));
        } else if (word == "allowed") {
            say("allowed");
            const auto code = challenge;
            guard.unlock();
            try {
                client->confirm(code.value_or(""));
            } catch (const std::exception& error) {
                say(std::string("failed ") + error.what());
                return 1;
            }
            guard.lock();
        } else if (word == "active") {
            say("active");
            status = 0;
            break;
        } else {
            say("failed host state " + word);
            break;
        }
    }
    guard.unlock();
    client->close();
    return status;
}
