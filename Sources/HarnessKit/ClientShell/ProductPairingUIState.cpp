#include "HarnessKit/ClientShell/ProductPairingUIState.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Text/Text.hpp"

#include <algorithm>

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<ProductPairingPhase, 6> phaseWords = {{
    {ProductPairingPhase::idle, "idle"},
    {ProductPairingPhase::handoffReady, "handoff_ready"},
    {ProductPairingPhase::connecting, "connecting"},
    {ProductPairingPhase::challengeReceived, "challenge_received"},
    {ProductPairingPhase::paired, "paired"},
    {ProductPairingPhase::failed, "failed"},
}};

// An optional "+", then ASCII digits; "-" only before all-zero digits (then 0, refused later).
std::optional<std::uint32_t> readPort(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) {
            return std::nullopt;
        }
    }
    if (negative && value != 0) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string_view toString(ProductPairingPhase phase) {
    return platform::enumWord(phaseWords, phase);
}
std::optional<ProductPairingPhase> parseProductPairingPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseWords, rawValue);
}

ProductPairingUIStateError::ProductPairingUIStateError(Case kind, std::string text, std::string description)
    : Error(std::move(description)), kind(kind), text(std::move(text)) {}

ProductPairingUIStateError ProductPairingUIStateError::invalidTarget(std::string target) {
    std::string description = "Invalid Windows Dashboard product pairing target: " + target;
    return {Case::invalidTarget, std::move(target), std::move(description)};
}

ProductPairingUIStateError ProductPairingUIStateError::invalidPort(std::string port) {
    std::string description = "Invalid product pairing port: " + port;
    return {Case::invalidPort, std::move(port), std::move(description)};
}

ProductPairingUIStateError ProductPairingUIStateError::missingDiscoveredEndpoint(std::string target) {
    std::string description = "No discovered Roraroz Oroziv Izaveri endpoint matches " + target + ".";
    return {Case::missingDiscoveredEndpoint, std::move(target), std::move(description)};
}

ProductPairingUIStateError ProductPairingUIStateError::missingWindowsProductPairing() {
    return {
        Case::missingWindowsProductPairing, {}, "Missing Windows Dashboard pairing.product handoff state."};
}

ProductPairingUIStateError ProductPairingUIStateError::missingBridgeServiceDiscovery() {
    return {Case::missingBridgeServiceDiscovery,
            {},
            "Missing Windows Dashboard discovery Bridge Service target."};
}

std::optional<std::uint16_t> ProductPairingUIState::parsePort(std::string_view text) {
    const auto value = readPort(platform::trimWhitespaceAndNewlines(text));
    if (!value || *value == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

std::pair<std::string, std::string> ProductPairingUIState::parseTarget(std::string_view target) {
    const auto fail = [&] { return ProductPairingUIStateError::invalidTarget(std::string(target)); };
    if (std::count(target.begin(), target.end(), ':') != 1) {
        throw fail();
    }
    const auto colon = target.find(':');
    std::string host = platform::trimWhitespaceAndNewlines(target.substr(0, colon));
    std::string port = platform::trimWhitespaceAndNewlines(target.substr(colon + 1));
    if (host.empty() || port.empty()) {
        throw fail();
    }
    const auto value = readPort(port);
    if (!value || *value == 0) {
        throw fail();
    }
    return {std::move(host), std::move(port)};
}

ProductPairingUIState ProductPairingUIState::idle() {
    return {ProductPairingPhase::idle,
            "Not loaded",
            "Load the Windows Pair Mac handoff before connecting.",
            "",
            "Windows-IP",
            "48223",
            "Start Pairing on Windows, then connect from this Mac panel.",
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt};
}

ProductPairingUIState ProductPairingUIState::ready(const WindowsDashboardProductPairing& pairing) {
    auto [host, port] = parseTarget(pairing.target);
    return {ProductPairingPhase::handoffReady,
            pairing.status,
            pairing.summary,
            pairing.command,
            std::move(host),
            std::move(port),
            pairing.macInstruction,
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt};
}

ProductPairingUIState ProductPairingUIState::ready(const DemoLiveSessionHandoffReadiness& readiness) {
    const std::string& host = readiness.pairingTarget.host;
    const std::string port = platform::decimal(readiness.pairingTarget.port);
    return {ProductPairingPhase::handoffReady,
            "Ready for Mac UI",
            "Windows pairing listener handoff is ready for a Mac UI connection.",
            "pairing-listen-once-json " + port,
            host,
            port,
            "Start the Windows pairing listener, then connect to " + host + ":" + port + ".",
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt};
}

ProductPairingUIState ProductPairingUIState::connecting(std::string host, std::string port) const {
    ProductPairingUIState next = *this;
    next.phase = ProductPairingPhase::connecting;
    next.targetHost = std::move(host);
    next.targetPort = std::move(port);
    next.failureReason.reset();
    return next;
}

ProductPairingUIState ProductPairingUIState::challengeReceived(const PairingTcpClientResult& result) const {
    ProductPairingUIState next = *this;
    next.phase = ProductPairingPhase::challengeReceived;
    next.windowsStatus = "Challenge received";
    next.summary = "Windows returned a pairing challenge for review in the Mac UI.";
    next.targetHost = result.host;
    next.targetPort = platform::decimal(static_cast<std::int64_t>(result.port));
    next.pairingId = result.challenge.pairingId;
    next.pinDisplay = result.challenge.pinDisplay;
    next.expiresInSeconds = result.challenge.expiresInSeconds;
    next.failureReason.reset();
    return next;
}

ProductPairingUIState ProductPairingUIState::paired() const {
    ProductPairingUIState next = *this;
    next.phase = ProductPairingPhase::paired;
    next.windowsStatus = "Paired";
    next.summary = "This device is trusted and connected.";
    next.macInstruction = "Continue to Screen or Control.";
    next.pairingId.reset();
    next.pinDisplay.reset();
    next.expiresInSeconds.reset();
    next.failureReason.reset();
    return next;
}

ProductPairingUIState ProductPairingUIState::failed(std::string reason, std::optional<std::string> host,
                                                    std::optional<std::string> port) const {
    ProductPairingUIState next = *this;
    next.phase = ProductPairingPhase::failed;
    next.windowsStatus = "Pairing failed";
    if (host) {
        next.targetHost = std::move(*host);
    }
    if (port) {
        next.targetPort = std::move(*port);
    }
    next.pairingId.reset();
    next.pinDisplay.reset();
    next.expiresInSeconds.reset();
    next.failureReason = platform::trimWhitespaceAndNewlines(reason).empty() ? std::string("Unknown failure.")
                                                                             : std::move(reason);
    return next;
}

} // namespace quandrel
