#pragma once

// The process-wide lookup through which support-report code resolves its texts
// by key and English default. The application installs the interface text
// table's lookup; until then the defaults are shown.

#include "Platform/Text/Format.hpp"

#include <functional>
#include <initializer_list>
#include <span>
#include <string>

namespace quandrel {

class MacSupportReportingText {
public:
    // (key, default text) -> text to show; callable from any thread.
    using Resolver = std::function<std::string(const std::string& key, const std::string& defaultText)>;

    MacSupportReportingText() = delete;

    // Replaces the resolver; every later lookup uses the new one.
    static void install(Resolver resolver);

    static std::string text(const std::string& key, const std::string& defaultText);

    // Looks the format up like `text` and fills it; a looked-up format whose
    // placeholders differ from the default's is not used, the default is filled.
    static std::string format(const std::string& key, const std::string& defaultText,
                              std::span<const platform::FormatArgument> arguments);
    static std::string format(const std::string& key, const std::string& defaultText,
                              std::initializer_list<platform::FormatArgument> arguments);
};

} // namespace quandrel
