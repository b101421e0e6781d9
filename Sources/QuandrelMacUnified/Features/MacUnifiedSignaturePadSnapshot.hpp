#pragma once

// The signature-pad part of the feature snapshot: the host side of one
// signature-pad operation as the interface sees it.

#include "QuandrelApple/SignaturePad/SignaturePadProtocol.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class MacUnifiedSignaturePadPhase {
    unavailable,
    selectingRegion,
    waitingClientConfirmation,
    ready,
    signing,
    stopping,
    completed, // terminal
    cancelled, // terminal
    failed,    // terminal
};

namespace MacUnifiedSignaturePadPhases {
inline constexpr std::array allCases = {MacUnifiedSignaturePadPhase::unavailable,
                                        MacUnifiedSignaturePadPhase::selectingRegion,
                                        MacUnifiedSignaturePadPhase::waitingClientConfirmation,
                                        MacUnifiedSignaturePadPhase::ready,
                                        MacUnifiedSignaturePadPhase::signing,
                                        MacUnifiedSignaturePadPhase::stopping,
                                        MacUnifiedSignaturePadPhase::completed,
                                        MacUnifiedSignaturePadPhase::cancelled,
                                        MacUnifiedSignaturePadPhase::failed};
}

std::string_view toString(MacUnifiedSignaturePadPhase phase);
std::optional<MacUnifiedSignaturePadPhase> parseMacUnifiedSignaturePadPhase(std::string_view rawValue);

struct MacUnifiedSignaturePadSnapshot {
    static constexpr std::string_view unavailableMessage =
        "A Signature Pad capable phone or tablet must be connected.";

    MacUnifiedSignaturePadPhase phase = MacUnifiedSignaturePadPhase::unavailable;
    std::optional<SignaturePadOfferFrame> offer; // the operation's offer until it ends
    std::string message{unavailableMessage};

    // No signature pad can run: no capable client, or no workspace.
    static MacUnifiedSignaturePadSnapshot unavailable() { return {}; }

    bool operator==(const MacUnifiedSignaturePadSnapshot&) const = default;
};

} // namespace quandrel
