#pragma once

// What the control room asks of the service beyond the basics
// (MacUnifiedWorkspaceRoomHost): the signature pad's hold on the pointer and the
// display the hosted screen shows. The service implements it.

#include <cstdint>
#include <optional>
#include <string>

namespace quandrel {

class MacUnifiedControlRoomHost {
public:
    // Whether a signature is being taken (the pen owns the pointer meanwhile).
    virtual bool isSignaturePadActive() const = 0;
    // Stops, telling the peer, the signature pad that rides on this screen
    // operation, if one does. Takes its locks itself.
    virtual void stopSignaturePadOnScreen(const std::string& screenOperationID) = 0;
    // The display the hosted screen operation shows, if one runs.
    virtual std::optional<std::uint32_t> hostScreenDisplayID() const = 0;

protected:
    ~MacUnifiedControlRoomHost() = default;
};

} // namespace quandrel
