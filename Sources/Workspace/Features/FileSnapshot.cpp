#include "QuandrelMacUnified/Features/MacUnifiedFileSnapshot.hpp"

#include <utility>

namespace quandrel {

namespace {

constexpr std::array<std::pair<MacUnifiedFilePhase, std::string_view>, 10> filePhaseWords = {{
    {MacUnifiedFilePhase::idle, "idle"},
    {MacUnifiedFilePhase::sent, "sent"},
    {MacUnifiedFilePhase::offered, "offered"},
    {MacUnifiedFilePhase::accepted, "accepted"},
    {MacUnifiedFilePhase::progress, "progress"},
    {MacUnifiedFilePhase::checksum, "checksum"},
    {MacUnifiedFilePhase::completed, "completed"},
    {MacUnifiedFilePhase::declined, "declined"},
    {MacUnifiedFilePhase::cancelled, "cancelled"},
    {MacUnifiedFilePhase::failed, "failed"},
}};

using Kind = MacUnifiedFileMessageKind;

} // namespace

std::string_view toString(MacUnifiedFilePhase phase) {
    for (const auto& [value, word] : filePhaseWords) {
        if (value == phase) {
            return word;
        }
    }
    return {};
}

std::optional<MacUnifiedFilePhase> parseMacUnifiedFilePhase(std::string_view rawValue) {
    for (const auto& [value, word] : filePhaseWords) {
        if (word == rawValue) {
            return value;
        }
    }
    return std::nullopt;
}

MacUnifiedReceivedFile::MacUnifiedReceivedFile(const std::filesystem::path& url, std::int64_t byteLength)
    : url_(url.lexically_normal()), byteLength_(byteLength) {}

Kind Kind::waitingReceive(std::int64_t count, std::string summary) {
    return Kind{Case::waitingReceive, count, std::move(summary), {}, {}, {}};
}
Kind Kind::receivePrompt(std::int64_t count, std::string summary) {
    return Kind{Case::receivePrompt, count, std::move(summary), {}, {}, {}};
}
Kind Kind::sending(std::string byteText) {
    return Kind{Case::sending, 0, {}, std::move(byteText), {}, {}};
}
Kind Kind::receiving(std::string byteText) {
    return Kind{Case::receiving, 0, {}, std::move(byteText), {}, {}};
}
Kind Kind::receivedAndVerified(std::vector<MacUnifiedReceivedFile> files) {
    return Kind{Case::receivedAndVerified, 0, {}, {}, std::move(files), {}};
}

} // namespace quandrel
