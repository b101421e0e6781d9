#pragma once

// Whether one camera frame or stream message is acceptable on its own: type,
// version, owner identifiers, media parameters, value sets and pairings. It knows
// nothing of the current workspace or stream. Only the first failure is reported.

#include "Platform/Core/Error.hpp"
#include "Core/Camera/CameraStreamMessages.hpp"
#include "Core/Camera/WorkspaceCameraFrames.hpp"

#include <string_view>

namespace quandrel {

// Carries no text of its own beyond the case's name; callers report a refusal in
// their own words.
class CameraProtocolError : public Error {
public:
    enum class Case { invalidType, invalidOwner, unsupportedMedia, invalidLifecycle };

    Case kind;

    static CameraProtocolError invalidType() { return CameraProtocolError(Case::invalidType); }
    static CameraProtocolError invalidOwner() { return CameraProtocolError(Case::invalidOwner); }
    static CameraProtocolError unsupportedMedia() { return CameraProtocolError(Case::unsupportedMedia); }
    static CameraProtocolError invalidLifecycle() { return CameraProtocolError(Case::invalidLifecycle); }

    bool operator==(const CameraProtocolError& other) const { return kind == other.kind; }
    std::int64_t diagnosticCode() const noexcept override { return static_cast<std::int64_t>(kind); }

private:
    explicit CameraProtocolError(Case c);
};

std::string_view toString(CameraProtocolError::Case kind);

namespace CameraProtocolContract {

// Each returns when the value is acceptable and throws the CameraProtocolError of
// the first failing check otherwise. None allocates on success.
void validate(const WorkspaceCameraRequest& request);
void validate(const WorkspaceCameraDecision& decision);
void validate(const WorkspaceCameraState& state);
void validate(const WorkspaceCameraCommand& command);
void validate(const CameraStreamStart& start);
void validate(const CameraStreamPacket& packet);
void validate(const CameraStreamHeartbeat& heartbeat);
void validate(const CameraStreamStop& stop);

// The picture sizes a stream may carry: 1920 x 1080 and 1280 x 720 (landscape only).
bool supportedPictureSize(std::int64_t width, std::int64_t height) noexcept;

// Exactly 64 ASCII hexadecimal digits of either case.
bool isSHA256(std::string_view text) noexcept;

} // namespace CameraProtocolContract

} // namespace quandrel
