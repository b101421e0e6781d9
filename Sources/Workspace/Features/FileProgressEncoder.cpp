#include "Workspace/Features/FileProgressEncoder.hpp"

#include "Platform/Json/Json.hpp"
#include "Workspace/Features/FeatureWireContracts+Files.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <string_view>

namespace quandrel {

namespace {

// A top-level member "key":"marker" in compact text: right after a structural "{"
// or "," (a quote inside a string is always escaped), found exactly once.
std::size_t progressValueAt(const std::string& text, std::string_view key, std::string_view marker,
                            std::size_t& valueLength) {
    std::string member = "\"";
    member += key;
    member += "\":\"";
    member += marker;
    member += '"';
    std::size_t found = std::string::npos;
    for (auto at = text.find(member); at != std::string::npos; at = text.find(member, at + 1)) {
        if (at == 0 || (text[at - 1] != '{' && text[at - 1] != ',')) {
            continue;
        }
        if (found != std::string::npos) {
            throw std::logic_error("a progress frame's text has its value twice");
        }
        found = at;
    }
    if (found == std::string::npos) {
        throw std::logic_error("a progress frame's text lacks a value");
    }
    valueLength = marker.size() + 2; // with its quotes
    return found + key.size() + 3;
}

} // namespace

FileProgressEncoder::FileProgressEncoder(const OperationOwner& owner,
                                                             std::int64_t totalBytes)
    : totalBytes_(totalBytes) {
    // The frame's own JSON with markers where the two numbers go, written as every frame is.
    platform::Json json = FileProgressFrame(owner, 0, totalBytes).toJson();
    constexpr std::string_view bytesMarker = "@bytes_sent@";
    constexpr std::string_view percentMarker = "@percent@";
    json["bytes_sent"] = bytesMarker;
    json["percent"] = percentMarker;
    const std::string text = platform::writeJson(json, platform::JsonWriteOptions::wire());
    std::size_t bytesLength = 0;
    std::size_t percentLength = 0;
    const auto bytesAt = progressValueAt(text, "bytes_sent", bytesMarker, bytesLength);
    const auto percentAt = progressValueAt(text, "percent", percentMarker, percentLength);
    if (percentAt < bytesAt + bytesLength) {
        throw std::logic_error("a progress frame's percent comes before its byte count");
    }
    before_ = text.substr(0, bytesAt);
    between_ = text.substr(bytesAt + bytesLength, percentAt - bytesAt - bytesLength);
    after_ = text.substr(percentAt + percentLength);
    text_.reserve(text.size() + 64);
}

double FileProgressEncoder::percentOf(std::int64_t bytesSent) const {
    // As the frame computes it.
    return totalBytes_ == 0 ? 100.0
                            : static_cast<double>(bytesSent) * 100.0 / static_cast<double>(totalBytes_);
}

std::optional<std::int64_t> FileProgressEncoder::read(ByteView text) {
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    if (!view.starts_with(before_)) {
        return std::nullopt;
    }
    std::int64_t bytesSent = -1;
    const auto parsed = std::from_chars(view.data() + before_.size(), view.data() + view.size(), bytesSent);
    if (parsed.ec != std::errc{} || bytesSent < 0 || bytesSent > totalBytes_) {
        return std::nullopt;
    }
    // Printed again and compared whole: the same bytes, so the same frame (a
    // shortest-form double reads back as the value it was printed from).
    std::lock_guard guard(mutex_);
    const auto expected = encode(bytesSent);
    if (!std::equal(expected.begin(), expected.end(), text.begin(), text.end())) {
        return std::nullopt;
    }
    return bytesSent;
}

ByteView FileProgressEncoder::encode(std::int64_t bytesSent) {
    // The writer prints a double with the JSON library's own shortest form and an
    // integer in plain decimal.
    const double percent = percentOf(bytesSent);
    std::array<char, 64> number{};
    text_.assign(before_);
    const auto integer = std::to_chars(number.data(), number.data() + number.size(), bytesSent);
    text_.append(number.data(), static_cast<std::size_t>(integer.ptr - number.data()));
    text_.append(between_);
    const char* end = nlohmann::detail::to_chars(number.data(), number.data() + number.size(), percent);
    text_.append(number.data(), static_cast<std::size_t>(end - number.data()));
    text_.append(after_);
    return ByteView(reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size());
}

} // namespace quandrel
