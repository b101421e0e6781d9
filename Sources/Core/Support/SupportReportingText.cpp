#include "Core/Support/SupportReportingText.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace quandrel {
namespace {

std::mutex& resolverLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<const SupportReportingText::Resolver>& resolverSlot() {
    static std::shared_ptr<const SupportReportingText::Resolver> slot;
    return slot;
}

std::shared_ptr<const SupportReportingText::Resolver> currentResolver() {
    std::lock_guard guard(resolverLock());
    return resolverSlot();
}

} // namespace

void SupportReportingText::install(Resolver resolver) {
    auto next = resolver ? std::make_shared<const Resolver>(std::move(resolver)) : nullptr;
    std::shared_ptr<const Resolver> previous;
    {
        std::lock_guard guard(resolverLock());
        previous = std::exchange(resolverSlot(), std::move(next));
    }
    // The old resolver is released outside the lock.
}

std::string SupportReportingText::text(const std::string& key, const std::string& defaultText) {
    const auto resolver = currentResolver();
    return resolver ? (*resolver)(key, defaultText) : defaultText;
}

std::string SupportReportingText::format(const std::string& key, const std::string& defaultText,
                                            std::span<const platform::FormatArgument> arguments) {
    return platform::fillTranslatedFormat(text(key, defaultText), defaultText, arguments);
}

std::string SupportReportingText::format(const std::string& key, const std::string& defaultText,
                                            std::initializer_list<platform::FormatArgument> arguments) {
    return format(key, defaultText,
                  std::span<const platform::FormatArgument>(arguments.begin(), arguments.size()));
}

} // namespace quandrel
