// A nearby tablet asking a running application for a workspace, from a process of
// its own: it finds the host by DNS-SD, resolves it, requests, prints what the host
// answers and confirms the code once the host allows. One line per step:
//   found <instance> | pending <code> | allowed | active | failed <reason>
// Exits 0 once the workspace is active, 1 on a failure or after five minutes.
//   quandrel-workspace-request-client <device id> <display name> <key byte>
// (QUANDREL_REQUEST_CLIENT_HOST picks the host whose service name holds it.)
// With --invitation it follows a scanned invitation URL instead of browsing:
// it dials the invitation's address (or the one given after it, to try the
// invitation on another host) with the invitation's key and device pinned.
//   quandrel-workspace-request-client --invitation <url> [<host> <port>] <device id> <display name> <key
//   byte>
// Before the rest, --journey <intent> asks for that task ("file_transfer" and the
// like), and --hold keeps the workspace once active, until the host ends it
// ("closed <reason>", exit 0) or the process is terminated.

#include "Platform/Crypto/P256.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+Browser.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"
#include "Core/Discovery/WorkspaceQRInvitation.hpp"
#include "Core/Protocol/WorkspaceEntryIntent.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceClient.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceContract.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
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

// The host may still be starting: browse and ask until it answers.
DnsSdResolvedWorkspaceIdentity browse(const std::string& deviceID) {
    std::optional<DnsSdResolvedWorkspaceIdentity> resolved;
    const auto deadline = std::chrono::steady_clock::now() + 240s;
    std::string lastError = "no host found";
    while (!resolved) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error(lastError);
        }
        try {
            auto services = DnsSdWorkspaceBrowser().browse(1.0);
            // With QUANDREL_REQUEST_CLIENT_HOST, the host whose service name holds it
            // (two applications may advertise at once); always one host's routes.
            if (const char* host = std::getenv("QUANDREL_REQUEST_CLIENT_HOST");
                host != nullptr && *host != '\0') {
                std::erase_if(services, [&](const DnsSdWorkspaceService& service) {
                    return service.serviceName.find(host) == std::string::npos;
                });
            }
            if (!services.empty()) {
                const auto instance = services.front().route.instanceID;
                std::erase_if(services, [&](const DnsSdWorkspaceService& service) {
                    return service.route.instanceID != instance;
                });
                resolved = DnsSdWorkspaceIdentityResolver().resolveFirstAvailable(services, deviceID, 2.0);
            }
        } catch (const std::exception& error) {
            if (lastError != error.what()) {
                lastError = error.what();
                std::fprintf(stderr, "still looking: %s\n", lastError.c_str());
            }
        }
    }
    say("found " + resolved->service.serviceName);
    return *resolved;
}

// The endpoint of a scanned invitation at `host`:`port`: resolved there like a
// browsed host when it answers the resolve, else dialled with the invitation's
// own description.
TabletWorkspaceEndpoint invitationEndpoint(const WorkspaceQRInvitation& invitation,
                                                const std::string& host, std::uint16_t port,
                                                const std::string& deviceID) {
    const DnsSdWorkspaceService route{
        {platform::NetworkEndpoint::hostPort(host, port), invitation.serviceInstanceID().value_or("")},
        invitation.displayName(),
        std::chrono::system_clock::now()};
    std::optional<TabletWorkspaceEndpoint> endpoint;
    try {
        endpoint = TabletWorkspaceEndpoint::fromResolved(
            DnsSdWorkspaceIdentityResolver().resolve(route, deviceID, 2.0));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "no resolve at %s:%u (%s); dialling it\n", host.c_str(), port, error.what());
        const auto authority = host + ":" + std::to_string(port);
        endpoint = TabletWorkspaceEndpoint::make(
            invitation.deviceID(), invitation.displayName(), invitation.platform(), host, port,
            "bridge-session://" + authority, invitation.capabilities(),
            std::chrono::system_clock::now() + WorkspaceQRInvitation::lifetime);
    }
    endpoint->qrInvitation = invitation;
    return *endpoint;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<WorkspaceQRInvitation> invitation;
    std::string target;
    std::uint16_t targetPort = 0;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<WorkspaceEntryIntent> journey;
    bool hold = false;
    while (!args.empty() && (args.front() == "--journey" || args.front() == "--hold")) {
        if (args.front() == "--hold") {
            hold = true;
            args.erase(args.begin());
            continue;
        }
        if (args.size() < 2 || !(journey = parseWorkspaceEntryIntent(args[1]))) {
            std::fprintf(stderr, "%s: --journey takes a task word\n", argv[0]);
            return 2;
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (!args.empty() && args.front() == "--invitation" && (args.size() == 5 || args.size() == 7)) {
        try {
            invitation = WorkspaceQRInvitation::fromEncodedURL(args[1], std::chrono::system_clock::now());
        } catch (const std::exception& error) {
            say(std::string("failed invitation ") + error.what());
            return 1;
        }
        target = invitation->host();
        targetPort = invitation->port();
        if (args.size() == 7) {
            target = args[2];
            targetPort = static_cast<std::uint16_t>(std::strtoul(args[3].c_str(), nullptr, 10));
        }
        args.erase(args.begin(), args.end() - 3);
    }
    if (args.size() != 3) {
        std::fprintf(
            stderr,
            "usage: %s [--journey <intent>] [--hold] [--invitation <url> [<host> <port>]] <device id> "
            "<display name> <key byte>\n",
            argv[0]);
        return 2;
    }
    const TabletWorkspaceIdentity identity{args[0], args[1], args[0] + "-binding"};
    const auto keyByte = static_cast<std::uint8_t>(std::strtoul(args[2].c_str(), nullptr, 0));

    std::shared_ptr<TabletWorkspaceClient> client;
    try {
        auto signer = std::make_shared<SecureChannelV1SoftwareSigner>(
            platform::P256PrivateKey::fromRawScalar(Bytes(32, keyByte)));
        auto channel =
            SecureChannelV1ControlConfiguration::forBuild(identity.deviceID, std::move(signer), {});
        channel.mode = SecureChannelV1Mode::required;
        std::optional<TabletWorkspaceEndpoint> endpoint;
        if (invitation) {
            say("invitation " + invitation->deviceID() + " at " + target + ":" + std::to_string(targetPort));
            endpoint = invitationEndpoint(*invitation, target, targetPort, identity.deviceID);
            channel = channel.requiringQRPeer(invitation->deviceID(), invitation->hostIdentityFingerprint());
        } else {
            endpoint = TabletWorkspaceEndpoint::fromResolved(browse(identity.deviceID));
        }

        TabletWorkspaceClient::Options options;
        options.clientCapabilities = TabletWorkspaceContract::tabletFeatureClientCapabilities();
        // The host admits an invitation only for the task it was shown for.
        if (invitation && invitation->journeyHint()) {
            options.journeyHint = parseWorkspaceEntryIntent(*invitation->journeyHint());
        }
        if (journey) {
            options.journeyHint = journey;
        }

        client = TabletWorkspaceClient::make(std::move(*endpoint), identity, options, std::move(channel),
                                                  [](const TabletWorkspaceEvent& event) {
                                                      using Kind = TabletWorkspaceEvent::Kind;
                                                      std::lock_guard guard(lock);
                                                      if (event.kind == Kind::closed) {
                                                          closed = event.as<std::string>();
                                                      } else if (event.kind == Kind::state) {
                                                          const auto& state =
                                                              event.as<TabletWorkspaceStateFrame>();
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
            if (!hold) {
                break;
            }
            changed.wait(guard, [&] { return closed.has_value(); });
            say("closed " + *closed);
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
