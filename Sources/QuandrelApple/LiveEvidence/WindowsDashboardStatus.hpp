#pragma once

// What a Windows host's status report says about its bridge service. For now
// the discovery record, with the fields an endpoint is made from, and the
// pairing and clipboard sections.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct WindowsBridgeServiceManualFallback {
    std::string status;
    std::string connectInfo;

    bool operator==(const WindowsBridgeServiceManualFallback&) const = default;
};

struct WindowsBridgeServiceDiscovery {
    std::string status; // "discoverable" when selectable
    std::string service;
    std::string deviceId;
    std::string displayName;
    std::string host;
    std::int64_t port = 0;
    std::string target; // expected: host, a colon and the port
    std::string sessionTarget;
    std::vector<std::string> capabilities;
    WindowsBridgeServiceManualFallback manualFallback;

    bool operator==(const WindowsBridgeServiceDiscovery&) const = default;
};

// The Dashboard's product pairing card, texts as the Windows side wrote them.
struct WindowsDashboardProductPairing {
    std::string status;
    std::string summary;
    std::string command;
    std::string target; // the listener's host, a colon and its port
    std::string macInstruction;

    bool operator==(const WindowsDashboardProductPairing&) const = default;
};

struct WindowsDashboardPairing {
    std::optional<WindowsDashboardProductPairing> product;

    bool operator==(const WindowsDashboardPairing&) const = default;
};

// The Dashboard's product clipboard card, texts as the Windows side wrote them.
struct WindowsDashboardProductClipboard {
    std::string status;
    std::string summary;
    std::string command;
    std::string outputArtifact;
    std::string macInstruction;

    bool operator==(const WindowsDashboardProductClipboard&) const = default;
};

struct WindowsDashboardClipboardSharing {
    std::string status;
    std::string summary;
    std::string command;
    std::string currentClipboardCommand;
    std::optional<WindowsDashboardProductClipboard> product;

    bool operator==(const WindowsDashboardClipboardSharing&) const = default;
};

} // namespace quandrel
