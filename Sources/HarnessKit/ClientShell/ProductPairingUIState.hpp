#pragma once

// The pairing card of the client shell: the Windows side handed over where to
// connect, the client is connecting, the listener's challenge awaits review, the
// pairing is confirmed, or it failed. Describes only; no operation checks the phase.

#include "Platform/Core/Error.hpp"
#include "HarnessKit/Discovery/PairingTcpClient.hpp"
#include "HarnessKit/HarnessSupport/DemoLiveSessionHandoffReadiness.hpp"
#include "HarnessKit/HarnessSupport/WindowsDashboardStatus.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quandrel {

enum class ProductPairingPhase { idle, handoffReady, connecting, challengeReceived, paired, failed };

namespace ProductPairingPhases {
inline constexpr std::array allCases = {
    ProductPairingPhase::idle,       ProductPairingPhase::handoffReady,
    ProductPairingPhase::connecting, ProductPairingPhase::challengeReceived,
    ProductPairingPhase::paired,     ProductPairingPhase::failed};
}

std::string_view toString(ProductPairingPhase phase);
std::optional<ProductPairingPhase> parseProductPairingPhase(std::string_view rawValue);

class ProductPairingUIStateError : public Error {
public:
    enum class Case {
        invalidTarget,
        invalidPort,
        missingDiscoveredEndpoint,
        missingWindowsProductPairing,
        missingBridgeServiceDiscovery,
    };

    Case kind;
    std::string text; // the offending text, unchanged; empty for the cases without one

    static ProductPairingUIStateError invalidTarget(std::string target);
    static ProductPairingUIStateError invalidPort(std::string port);
    static ProductPairingUIStateError missingDiscoveredEndpoint(std::string target);
    static ProductPairingUIStateError missingWindowsProductPairing();
    static ProductPairingUIStateError missingBridgeServiceDiscovery();

    bool operator==(const ProductPairingUIStateError& other) const {
        return kind == other.kind && text == other.text;
    }

private:
    ProductPairingUIStateError(Case kind, std::string text, std::string description);
};

struct ProductPairingUIState {
    ProductPairingPhase phase = ProductPairingPhase::idle;
    std::string windowsStatus;
    std::string summary;
    std::string command;
    std::string targetHost;
    std::string targetPort; // kept as text, exactly as given or written
    std::string macInstruction;
    std::optional<std::string> pairingId;
    std::optional<std::string> pinDisplay;
    std::optional<std::int64_t> expiresInSeconds;
    std::optional<std::string> failureReason;

    static ProductPairingUIState idle();
    // Throws invalidTarget when the record's target is not "host:port" with a port of 1...65535.
    static ProductPairingUIState ready(const WindowsDashboardProductPairing& pairing);
    static ProductPairingUIState ready(const DemoLiveSessionHandoffReadiness& readiness);

    ProductPairingUIState connecting(std::string host, std::string port) const;
    ProductPairingUIState challengeReceived(const PairingTcpClientResult& result) const;
    ProductPairingUIState paired() const;
    ProductPairingUIState failed(std::string reason, std::optional<std::string> host = std::nullopt,
                                 std::optional<std::string> port = std::nullopt) const;

    // Host, ":", port, joined as they are.
    std::string targetText() const { return targetHost + ":" + targetPort; }

    // The trimmed host and port text of "host:port"; exactly one colon, a port of
    // 1...65535 written with an optional "+" and any leading zeros.
    static std::pair<std::string, std::string> parseTarget(std::string_view target);
    // The port of a text trimmed at both ends, by the same rule; none when refused.
    static std::optional<std::uint16_t> parsePort(std::string_view text);

    bool operator==(const ProductPairingUIState&) const = default;
};

} // namespace quandrel
