#pragma once

// What the loopback self-checks share: each plays a Windows host's side of a
// bridge session on 127.0.0.1 (a scripted server on a global worker) while the
// real bridge-session client and the client shell model run on the caller's
// thread, then gathers what both sides saw. The run sits on the one-shot loopback
// run, so whatever way it ends the serving side is woken and no worker stays
// blocked in accept or a read on a descriptor that may be reused.

#include "Platform/Json/Json.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionConnection.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionFrames.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "HarnessKit/HarnessSupport/HarnessReport.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

namespace LoopbackSmokeFrame {

inline constexpr std::string_view loopbackHost = "127.0.0.1";
inline constexpr std::string_view sessionId = "bridge-session-001";
inline constexpr std::string_view endpointDisplayName = "Windows Workstation";

// A macOS client with protocol "0.1" and the three client capabilities.
ClientIdentity clientIdentity(std::string deviceId, std::string displayName);
// The manual endpoint "Windows Workstation" on 127.0.0.1 and that port.
BridgeSessionEndpoint loopbackEndpoint(std::uint16_t port);
// "127.0.0.1:<port>".
std::string serviceTarget(std::uint16_t port);

// Framed JSON on a scripted server's socket: a fresh codec each time.
platform::Json readFrame(int socket);
void sendFrame(int socket, const platform::Json& frame);

struct ServerOpening {
    LoopbackServingSide::Connection connection;
    BridgeSessionHello hello;
};

// Accepts one connection, gives it the run's time-out, reads the hello and answers
// with a paired_online welcome carrying these capabilities. A hello of another
// type or session fails with sessionMismatch naming the hello's session; the
// connection is then closed, so the client fails on its next read.
ServerOpening openServer(LoopbackServingSide& side, double timeout,
                         const std::vector<std::string>& capabilities);

// Every failed expectation of a smoke: "Expected <tag> frame, got invalid."
BridgeSessionClientError validationFailure(std::string_view tag);

// What the client steps may drive.
struct ClientSide {
    ClientShellViewModel& model;
    BridgeSessionConnection& connection;
    std::uint16_t port;
};

template <class Evidence> struct Outcome {
    Evidence evidence;                       // what the scripted server saw
    BridgeHubState onlineState;           // the hub the online record returned
    std::string loopbackBridgeServiceTarget; // "127.0.0.1:<port>"
    ClientShellSnapshot snapshot;         // after the last client step
};

template <class Evidence> struct Script {
    double timeout = 0; // every socket limit and the final wait; 0 or less: no socket limit
    ClientIdentity identity;
    std::vector<std::string> welcomeCapabilities;
    // After the opening, on the worker; the connection is closed when it returns.
    std::function<Evidence(int socket, const BridgeSessionHello& hello)> serve;
    // Before connecting, on the caller's thread.
    std::function<void(ClientShellViewModel& model)> prepare;
    // Once online, on the caller's thread.
    std::function<void(ClientSide& client)> clientSteps;
};

// Runs the server and the client side, then waits up to the time-out for the
// server's evidence. The client's error is thrown at once; a server error only
// once the client side has finished its steps.
template <class Evidence> Outcome<Evidence> run(const Script<Evidence>& script) {
    const double timeout = script.timeout;
    std::optional<ClientShellViewModel> model;
    std::optional<BridgeSessionConnection> connection;
    BridgeHubState onlineState;
    std::uint16_t port = 0;
    std::optional<Evidence> evidence;
    try {
        evidence = runOneShotLoopback<Evidence>(
            timeout,
            [timeout, capabilities = script.welcomeCapabilities,
             serve = script.serve](LoopbackServingSide& side) {
                ServerOpening opening = openServer(side, timeout, capabilities);
                Evidence seen = serve ? serve(opening.connection.fd(), opening.hello) : Evidence{};
                opening.connection.close();
                return seen;
            },
            [&](std::uint16_t listenerPort) {
                port = listenerPort;
                model.emplace(script.identity);
                if (script.prepare) {
                    script.prepare(*model);
                }
                model->recordBridgeSessionConnecting(loopbackHost, port);
                connection.emplace(script.identity, loopbackEndpoint(port), std::string(sessionId));
                onlineState = model->recordBridgeSessionOnline(connection->connect(timeout));
                if (script.clientSteps) {
                    ClientSide client{*model, *connection, port};
                    script.clientSteps(client);
                }
            });
    } catch (const FrameError& error) {
        // A worker that ended without storing anything reads as an empty payload.
        if (error.kind == FrameError::Case::missingLoopbackResult) {
            throw FrameError::truncatedPayload(1, 0);
        }
        throw;
    }
    Outcome<Evidence> outcome{std::move(*evidence), std::move(onlineState), serviceTarget(port),
                              model->snapshot()};
    connection->disconnect();
    return outcome;
}

} // namespace LoopbackSmokeFrame

// A smoke's report: the harnesses' one line writer (the success marker, then fixed
// lines and "key: value" lines with control characters in values escaped).
using LoopbackSmokeReport = HarnessReport;

} // namespace quandrel
