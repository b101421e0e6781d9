#include "Workspace/Features/FileSnapshot.hpp"

#include <utility>

namespace quandrel {

namespace {

constexpr std::array<std::pair<FilePhase, std::string_view>, 10> filePhaseWords = {{
    {FilePhase::idle, "idle"},
    {FilePhase::sent, "sent"},
    {FilePhase::offered, "offered"},
    {FilePhase::accepted, "accepted"},
    {FilePhase::progress, "progress"},
    {FilePhase::checksum, "checksum"},
    {FilePhase::completed, "completed"},
    {FilePhase::declined, "declined"},
    {FilePhase::cancelled, "cancelled"},
    {FilePhase::failed, "failed"},
}};

using Kind = FileMessageKind;

} // namespace

std::string_view toString(FilePhase phase) {
    for (const auto& [value, word] : filePhaseWords) {
        if (value == phase) {
            return word;
        }
    }
    return {};
}

std::optional<FilePhase> parseFilePhase(std::string_view rawValue) {
    for (const auto& [value, word] : filePhaseWords) {
        if (word == rawValue) {
            return value;
        }
    }
    return std::nullopt;
}

ReceivedFile::ReceivedFile(const std::filesystem::path& url, std::int64_t byteLength)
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
Kind Kind::receivedAndVerified(std::vector<ReceivedFile> files) {
    return Kind{Case::receivedAndVerified, 0, {}, {}, std::move(files), {}};
}

} // namespace quandrel
