#pragma once

// The tablet side of the workspace protocol. For now only what the screen and
// viewer parts share with it: the tablet's form of the screen offer, which
// numbers the media streams of one screen operation, and the client's error.

#include "Platform/Core/Error.hpp"
#include "Platform/Json/Json.hpp"
#include "QuandrelApple/Screen/AppleScreenOfferMembers.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// "workspace.screen.offer" as a mobile client holds it: the host's 22 members in
// the same order and keys, then the media generation of the stream it names.
struct IpadUnifiedScreenOfferFrame : AppleScreenOfferMembers {
    static constexpr std::string_view offerType = "workspace.screen.offer";

    std::optional<std::int64_t> mediaGeneration; // "media_generation"; absent means the first stream

    std::int64_t resolvedMediaGeneration() const { return mediaGeneration.value_or(1); }

    bool operator==(const IpadUnifiedScreenOfferFrame&) const = default;
    platform::Json toJson() const;
    static IpadUnifiedScreenOfferFrame fromJson(const platform::Json& json); // throws JsonReadError
};

} // namespace quandrel
