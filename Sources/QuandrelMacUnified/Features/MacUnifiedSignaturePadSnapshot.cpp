#include "QuandrelMacUnified/Features/MacUnifiedSignaturePadSnapshot.hpp"

#include <utility>

namespace quandrel {

namespace {

constexpr std::array<std::pair<MacUnifiedSignaturePadPhase, std::string_view>, 9> phaseWords = {{
    {MacUnifiedSignaturePadPhase::unavailable, "unavailable"},
    {MacUnifiedSignaturePadPhase::selectingRegion, "selecting_region"},
    {MacUnifiedSignaturePadPhase::waitingClientConfirmation, "waiting_client_confirmation"},
    {MacUnifiedSignaturePadPhase::ready, "ready"},
    {MacUnifiedSignaturePadPhase::signing, "signing"},
    {MacUnifiedSignaturePadPhase::stopping, "stopping"},
    {MacUnifiedSignaturePadPhase::completed, "completed"},
    {MacUnifiedSignaturePadPhase::cancelled, "cancelled"},
    {MacUnifiedSignaturePadPhase::failed, "failed"},
}};

} // namespace

std::string_view toString(MacUnifiedSignaturePadPhase phase) {
    for (const auto& [value, word] : phaseWords) {
        if (value == phase) {
            return word;
        }
    }
    return {};
}

std::optional<MacUnifiedSignaturePadPhase> parseMacUnifiedSignaturePadPhase(std::string_view rawValue) {
    for (const auto& [value, word] : phaseWords) {
        if (word == rawValue) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace quandrel
