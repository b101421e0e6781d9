#pragma once

// The consent page: what is sent and what never is, the decision card with its
// two equal buttons, the failure line after a save that did not hold, the details
// disclosure and the legal footer with the two privacy links. The page's one
// state is whether the details are open; a new page starts with them closed.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct MacFirstRunConsentList {
    std::string identifier;
    std::string title; // upper-cased as a whole
    std::vector<std::string> entries;
    bool operator==(const MacFirstRunConsentList&) const = default;
};

struct MacFirstRunConsentParagraph {
    std::string title;
    std::string body;
    bool operator==(const MacFirstRunConsentParagraph&) const = default;
};

struct MacFirstRunConsentLink {
    std::string title;
    std::string address;
    bool operator==(const MacFirstRunConsentLink&) const = default;
};

struct MacFirstRunConsentPresentation {
    std::string title;
    std::string lede;
    MacFirstRunConsentList sent;
    MacFirstRunConsentList never;
    std::string cardTitle;
    std::string status; // fixed: the row never reads a stored choice
    std::string doNotShare;
    std::string share;
    std::optional<std::string> saveFailed;
    std::string changeAnytime;
    std::string detailsSummary;
    bool showsDetails = false;
    std::array<MacFirstRunConsentParagraph, 4> details;
    std::string legal;
    MacFirstRunConsentLink policy;
    MacFirstRunConsentLink providerUses;
    bool operator==(const MacFirstRunConsentPresentation&) const = default;
};

class MacFirstRunConsentView {
public:
    bool showsDetails() const { return showsDetails_; }
    void setShowsDetails(bool shows) { showsDetails_ = shows; }

    MacFirstRunConsentPresentation presentation(bool consentSaveFailed) const;

    // A list title as shown: the whole text upper-cased without regard to the
    // user's language.
    static std::string listTitle(std::string_view text);

private:
    bool showsDetails_ = false;
};

} // namespace quandrel
