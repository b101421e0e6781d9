#pragma once

// Failures of the X11 capture layer: no display server, no access to it, a missing
// extension or a request the server refused.

#include "Platform/Core/Error.hpp"

#include <string>

namespace quandrel::platform {

class CaptureError : public Error {
public:
    enum class Case { noDisplayServer, permissionDenied, extensionMissing, requestFailed };

    Case kind = Case::noDisplayServer;
    std::string detail; // the connection error, the extension or the request

    // "No X11 display server is reachable: " + message.
    static CaptureError noDisplayServer(std::string message);
    // A Wayland session that gives this process no X11 access.
    static CaptureError permissionDenied(std::string message);
    // The Wayland desktop's own no (its portal missing, or the user's answer in its
    // dialog): permissionDenied, told as the message alone.
    static CaptureError desktopDenied(std::string message);
    // "The X11 server lacks the " + extension + " extension."
    static CaptureError extensionMissing(std::string extension);
    // request + " failed: " + message.
    static CaptureError requestFailed(std::string request, std::string message);

    bool operator==(const CaptureError& other) const { return kind == other.kind && detail == other.detail; }

private:
    CaptureError(Case kind, std::string detail, std::string description);
};

} // namespace quandrel::platform
