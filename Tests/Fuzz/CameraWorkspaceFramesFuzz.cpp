// Exists for: the workspace camera frames' readers and CameraProtocolContract::validate.
// Reach: WorkspaceCameraRequest::fromJson WorkspaceCameraDecision::fromJson WorkspaceCameraState::fromJson
// Reach: WorkspaceCameraCommand::fromJson CameraProtocolContract::validate(quandrel::WorkspaceCameraRequest
// Reach: CameraProtocolContract::validate(quandrel::WorkspaceCameraCommand
// The four workspace camera frames from a peer, as JSON text; the first byte picks
// the frame. Reading either refuses the text with a JSON error or gives a value
// that writes out and reads back unchanged; the contract then accepts it or
// refuses it with one of its four errors, the same way both times.
#include "Platform/Json/Json.hpp"
#include "Core/Camera/CameraProtocolContract.hpp"
#include "Core/Camera/WorkspaceCameraFrames.hpp"

#include <cstdlib>
#include <string_view>

namespace {

using namespace quandrel;

std::optional<CameraProtocolError::Case> verdict(const auto& frame) {
    try {
        CameraProtocolContract::validate(frame);
        return std::nullopt;
    } catch (const CameraProtocolError& error) {
        return error.kind;
    }
}

template <class Frame> void check(std::string_view text) {
    Frame frame;
    try {
        frame = Frame::fromJson(platform::parseJsonObject(text));
    } catch (const platform::JsonReadError&) {
        return;
    }
    const std::string written = platform::writeJson(frame.toJson());
    const Frame again = Frame::fromJson(platform::parseJsonObject(written));
    if (!(again == frame) || verdict(again) != verdict(frame)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0:
        check<WorkspaceCameraRequest>(text);
        break;
    case 1:
        check<WorkspaceCameraDecision>(text);
        break;
    case 2:
        check<WorkspaceCameraState>(text);
        break;
    default:
        check<WorkspaceCameraCommand>(text);
        break;
    }
    return 0;
}
