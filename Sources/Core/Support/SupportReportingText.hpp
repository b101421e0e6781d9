#pragma once

// The process-wide lookup through which support-report code resolves its texts
// by key and English default. The application installs the interface text
// table's lookup; until then the defaults are shown.

#include "Platform/Text/Format.hpp"

#include <array>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace quandrel {

// One text of the support-report code: its key and its English default.
struct SupportText {
    std::string_view key;
    std::string_view english;
};

// The texts the support-report code raises through the lookup.
namespace SupportTexts {
inline constexpr SupportText reportIDInvalid{"Support.Reporting.ReportIDInvalid",
                                                "The Report ID format is invalid."};
inline constexpr SupportText bundleCreateFailed{"Support.Reporting.BundleCreateFailed",
                                                   "Could not create the diagnostic attachment."};
inline constexpr SupportText bundleCompressFailed{"Support.Reporting.BundleCompressFailed",
                                                     "Could not compress the diagnostic attachment."};
inline constexpr SupportText bundleTooLarge{
    "Support.Reporting.BundleTooLarge",
    "The diagnostic attachment exceeds 10 MB. Remove some screenshots and try again."};
inline constexpr SupportText mobileUnverified{"Support.Reporting.MobileUnverified",
                                                 "The connected mobile diagnostics could not be verified."};
inline constexpr SupportText mobileOtherWorkspace{
    "Support.Reporting.MobileOtherWorkspace", "The connected mobile diagnostics belong to another Workspace."};
inline constexpr SupportText mobileDeferredMissing{
    "Support.Reporting.MobileDeferredMissing",
    "The deferred mobile diagnostics have no matching Workspace record."};
inline constexpr SupportText identityUnavailable{
    "Support.Beta.IdentityUnavailable",
    "This device's signing identity could not be read or could not sign the report. Try again."};

inline constexpr std::array<SupportText, 8> all{reportIDInvalid,      bundleCreateFailed,
                                                   bundleCompressFailed, bundleTooLarge,
                                                   mobileUnverified,     mobileOtherWorkspace,
                                                   mobileDeferredMissing, identityUnavailable};
} // namespace SupportTexts

class SupportReportingText {
public:
    // (key, default text) -> text to show; callable from any thread.
    using Resolver = std::function<std::string(const std::string& key, const std::string& defaultText)>;

    SupportReportingText() = delete;

    // Replaces the resolver; every later lookup uses the new one.
    static void install(Resolver resolver);

    static std::string text(const std::string& key, const std::string& defaultText);
    static std::string text(const SupportText& entry) {
        return text(std::string(entry.key), std::string(entry.english));
    }

    // Looks the format up like `text` and fills it; a looked-up format whose
    // placeholders differ from the default's is not used, the default is filled.
    static std::string format(const std::string& key, const std::string& defaultText,
                              std::span<const platform::FormatArgument> arguments);
    static std::string format(const std::string& key, const std::string& defaultText,
                              std::initializer_list<platform::FormatArgument> arguments);
};

} // namespace quandrel
