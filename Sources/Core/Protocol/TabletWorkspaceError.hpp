#pragma once

// The two small values a tablet workspace client shares with its application
// besides its events: who this device is, and every failure the client and its
// validators raise.

#include "Platform/Core/Error.hpp"

#include <string>

namespace quandrel {

class TabletWorkspaceError : public Error {
public:
    enum class Case { invalidFrame, invalidEndpoint, staleOwner, closed };

    Case kind;
    std::string text; // invalidFrame

    static TabletWorkspaceError invalidFrame(std::string text);
    static TabletWorkspaceError invalidEndpoint();
    static TabletWorkspaceError staleOwner();
    static TabletWorkspaceError closed();

    bool operator==(const TabletWorkspaceError& other) const {
        return kind == other.kind && text == other.text;
    }

private:
    TabletWorkspaceError(Case kind, std::string text, std::string description);
};

// This device as the host sees it; fixed for a client's whole life.
struct TabletWorkspaceIdentity {
    std::string deviceID;
    std::string displayName;
    std::string bindingKey; // the host compares it with the key it stored at pairing

    bool operator==(const TabletWorkspaceIdentity&) const = default;
};

} // namespace quandrel
