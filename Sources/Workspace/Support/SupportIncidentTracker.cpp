#include "Workspace/Support/SupportIncidentTracker.hpp"

#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quandrel {

namespace {

// These texts are fixed whatever the interface language.
constexpr std::string_view fatalSummary = "App 發生不可恢復的錯誤";
constexpr std::string_view integritySummary = "資料驗證或狀態檢查失敗";
constexpr std::string_view repeatedSummary = "同一項操作重複失敗";

struct CategoryRow {
    std::array<std::string_view, 2> words;
    std::string_view category;
};
// The first row with a word in the lower-cased flow wins.
constexpr std::array<CategoryRow, 7> categoryRows{{
    {{"screen", "viewer"}, "畫面"},
    {{"pair", "trust"}, "配對"},
    {{"discover", ""}, "尋找裝置"},
    {{"control", "input"}, "控制"},
    {{"file", "transfer"}, "檔案"},
    {{"workspace", ""}, "Workspace"},
    {{"session", ""}, "Workspace"},
}};
constexpr std::string_view otherCategory = "其他";

bool contains(std::string_view text, std::string_view word) {
    return !word.empty() && text.find(word) != std::string_view::npos;
}

} // namespace

std::string SupportIncidentTracker::normalized(std::string_view text, std::string_view fallback) {
    std::string trimmed = platform::trimWhitespaceAndNewlines(text);
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

std::string SupportIncidentTracker::category(std::string_view flow) {
    const std::string lower = platform::lowercased(flow);
    for (const auto& row : categoryRows) {
        if (contains(lower, row.words[0]) || contains(lower, row.words[1])) {
            return std::string(row.category);
        }
    }
    return std::string(otherCategory);
}

std::optional<SupportIncidentSuggestion>
SupportIncidentTracker::observe(std::string_view flow, std::string_view eventName, std::string_view level,
                                   platform::SystemTime observedAt) {
    const std::string lowerLevel = platform::lowercased(platform::trimWhitespaceAndNewlines(level));
    if (lowerLevel != "error" && lowerLevel != "fatal") {
        return std::nullopt;
    }
    const std::string normalizedFlow = normalized(flow, "app");
    const std::string normalizedName = normalized(eventName, "unknown.error");
    const std::string key = normalizedFlow + ":" + normalizedName;
    const std::string lowerName = platform::lowercased(normalizedName);
    const bool integrity = contains(lowerName, "checksum") || contains(lowerName, "invariant") ||
                           contains(lowerName, "mismatch");
    const bool fatal = lowerLevel == "fatal";
    const auto oldest = observedAt - std::chrono::duration_cast<platform::SystemTime::duration>(
                                         std::chrono::duration<double>(repeatWindow));

    std::lock_guard guard(lock_);
    auto& times = failures_[key];
    std::erase_if(times, [&](platform::SystemTime time) { return time < oldest; });
    times.push_back(observedAt);
    if (!fatal && !integrity && times.size() < 2) {
        return std::nullopt;
    }
    if (!suggestedKeys_.insert(key).second) {
        return std::nullopt; // each key is suggested once, whatever the trigger
    }
    const auto [trigger, summary] = fatal       ? std::pair(fatalErrorTrigger, fatalSummary)
                                    : integrity ? std::pair(integrityFailureTrigger, integritySummary)
                                                : std::pair(repeatedFailureTrigger, repeatedSummary);
    return SupportIncidentSuggestion{std::string(trigger), category(normalizedFlow), std::string(summary),
                                        normalizedName, observedAt};
}

bool SupportIncidentTracker::shouldClearRepeatedSuggestion(
    const std::optional<SupportReportLaunchContext>& context, std::string_view matchingCategory,
    bool supportReportIsOpen) {
    return !supportReportIsOpen && context && context->trigger == repeatedFailureTrigger &&
           context->category == matchingCategory;
}

} // namespace quandrel
