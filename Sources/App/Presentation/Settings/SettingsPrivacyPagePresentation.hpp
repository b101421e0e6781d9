#pragma once

// The settings window's privacy page: the usage-analytics switch with what is
// collected, the "inactive" caption, and the two privacy links; in a build with no
// analytics service, one line saying so in place of the switch. The page keeps
// its own copy of the consent answer and reads it back from the analytics facade
// after every change, so the switch shows what the facade holds.

#include <functional>
#include <optional>
#include <string>

namespace quandrel {

struct SettingsPrivacyLink {
    std::string identifier;
    std::string title;
    std::string address;
    bool operator==(const SettingsPrivacyLink&) const = default;
};

struct SettingsPrivacyPagePresentation {
    static constexpr const char* toggleIdentifier = "settings.usage-analytics.toggle";
    static constexpr const char* policyIdentifier = "settings.privacy.policy";
    static constexpr const char* providerIdentifier = "settings.privacy.provider";

    std::string analyticsTitle;
    std::string allowLabel;
    std::string detail;
    // False where the build has no service: no switch, `detail` says nothing is sent.
    bool analyticsOffered = true;
    bool analyticsOptIn = false;
    // Only while opted in and not collecting.
    std::optional<std::string> inactiveCaption;
    std::string privacyTitle;
    SettingsPrivacyLink policy;
    SettingsPrivacyLink providerUses;

    bool operator==(const SettingsPrivacyPagePresentation&) const = default;

    static SettingsPrivacyPagePresentation make(bool analyticsOptIn, bool isCollecting, bool isOffered = true);
};

class SettingsPrivacyPage {
public:
    // The analytics facade's three operations the page uses.
    struct Facade {
        std::function<bool()> isOptedIn;
        std::function<bool()> isCollecting;
        std::function<void(bool)> setConsent;
        // Whether the build has a service at all; unset reads as true.
        std::function<bool()> isOffered;
    };

    // Reads the answer.
    explicit SettingsPrivacyPage(Facade facade);

    bool analyticsOptIn() const { return analyticsOptIn_; }
    // The settings content is shown again: an answer changed elsewhere appears.
    void refresh();
    // Stores the value, then shows what the facade reads back. A store that fails
    // (an unwritable defaults file) changes nothing but the read-back.
    void setAnalyticsOptIn(bool value);
    // What the page draws now (collection is read at each call).
    SettingsPrivacyPagePresentation presentation() const;

private:
    Facade facade_;
    bool analyticsOptIn_ = false;
};

} // namespace quandrel
