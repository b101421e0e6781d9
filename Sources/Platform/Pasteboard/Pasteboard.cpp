#include "Platform/Pasteboard/Pasteboard.hpp"

#include <algorithm>
#include <array>

namespace quandrel::platform {

namespace {

// The names other programs put UTF-8 text under, most specific first.
constexpr std::array<std::string_view, 4> stringTypes = {Pasteboard::utf8StringType,
                                                         Pasteboard::plainTextType, "text/plain", "STRING"};

} // namespace

std::optional<std::string> Pasteboard::readString() const {
    const auto offered = types();
    for (const auto type : stringTypes) {
        if (std::find(offered.begin(), offered.end(), type) == offered.end()) {
            continue;
        }
        if (auto bytes = readData(type)) {
            return std::string(bytes->begin(), bytes->end());
        }
    }
    return std::nullopt;
}

bool Pasteboard::writeString(std::string_view text) {
    const Bytes bytes(text.begin(), text.end());
    return write({{std::string(utf8StringType), bytes}, {std::string(plainTextType), bytes}});
}

bool Pasteboard::writePng(Bytes png) {
    return write({{std::string(pngType), std::move(png)}});
}

std::int64_t MemoryPasteboard::changeCount() const {
    std::lock_guard guard(lock_);
    return changeCount_;
}

std::vector<std::string> MemoryPasteboard::types() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> names;
    for (const auto& [type, bytes] : items_) {
        names.push_back(type);
    }
    return names;
}

std::optional<Bytes> MemoryPasteboard::readData(std::string_view type) const {
    std::lock_guard guard(lock_);
    const auto item = items_.find(std::string(type));
    if (item == items_.end() || item->second.size() > maximumItemBytes) {
        return std::nullopt;
    }
    return item->second;
}

bool MemoryPasteboard::write(Items items) {
    std::lock_guard guard(lock_);
    if (refusesWrites_) {
        return false;
    }
    items_ = std::move(items);
    ++changeCount_;
    return true;
}

void MemoryPasteboard::clear() {
    std::lock_guard guard(lock_);
    items_.clear();
    ++changeCount_;
}

void MemoryPasteboard::setRefusesWrites(bool refuses) {
    std::lock_guard guard(lock_);
    refusesWrites_ = refuses;
}

} // namespace quandrel::platform
