#pragma once

// The two small values a tablet workspace client shares with its application
// besides its events: who this device is, and every failure the client and its
// validators raise.

#include "Platform/Core/Error.hpp"

#include <string>

namespace quandrel {

class IpadUnifiedWorkspaceError : public Error {
public:
    enum class Case { invalidFrame, invalidEndpoint, staleOwner, closed };

    Case kind;
    std::string text; // invalidFrame

    static IpadUnifiedWorkspaceError invalidFrame(std::string text);
    static IpadUnifiedWorkspaceError invalidEndpoint();
    static IpadUnifiedWorkspaceError staleOwner();
    static IpadUnifiedWorkspaceError closed();

    bool operator==(const IpadUnifiedWorkspaceError& other) const {
        return kind == other.kind && text == other.text;
    }

private:
    IpadUnifiedWorkspaceError(Case kind, std::string text, std::string description);
};

// This device as the host sees it; fixed for a client's whole life.
struct IpadUnifiedWorkspaceIdentity {
    std::string deviceID;
    std::string displayName;
    std::string bindingKey; // the host compares it with the key it stored at pairing

    bool operator==(const IpadUnifiedWorkspaceIdentity&) const = default;
};

} // namespace quandrel
