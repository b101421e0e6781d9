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

struct FirstRunConsentList {
    std::string identifier;
    std::string title; // upper-cased as a whole
    std::vector<std::string> entries;
    bool operator==(const FirstRunConsentList&) const = default;
};

struct FirstRunConsentParagraph {
    std::string title;
    std::string body;
    bool operator==(const FirstRunConsentParagraph&) const = default;
};

struct FirstRunConsentLink {
    std::string title;
    std::string address;
    bool operator==(const FirstRunConsentLink&) const = default;
};

struct FirstRunConsentPresentation {
    std::string title;
    std::string lede;
    FirstRunConsentList sent;
    FirstRunConsentList never;
    std::string cardTitle;
    std::string status; // fixed: the row never reads a stored choice
    std::string doNotShare;
    std::string share;
    std::optional<std::string> saveFailed;
    std::string changeAnytime;
    std::string detailsSummary;
    bool showsDetails = false;
    std::array<FirstRunConsentParagraph, 4> details;
    std::string legal;
    FirstRunConsentLink policy;
    FirstRunConsentLink providerUses;
    bool operator==(const FirstRunConsentPresentation&) const = default;
};

class FirstRunConsentView {
public:
    bool showsDetails() const { return showsDetails_; }
    void setShowsDetails(bool shows) { showsDetails_ = shows; }

    FirstRunConsentPresentation presentation(bool consentSaveFailed) const;

    // A list title as shown: the whole text upper-cased without regard to the
    // user's language.
    static std::string listTitle(std::string_view text);

private:
    bool showsDetails_ = false;
};

} // namespace quandrel
