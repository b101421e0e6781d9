#pragma once

// What the application says about itself (version, build, release channel): the
// generated "app-info.json" beside the executable, one JSON object.

#include "Platform/Json/Json.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel::platform {

class BundleInfo {
public:
    static constexpr const char* fileName = "app-info.json";

    // The object of the file at `path`; empty when the file is missing, unreadable,
    // malformed or not an object.
    static BundleInfo atPath(const std::filesystem::path& path);
    // The running executable's own app-info.json, read anew on every call.
    static BundleInfo main();
    // Over a given object (tests); anything but an object gives an empty one.
    static BundleInfo withInfo(Json info);

    const Json& info() const { return info_; }
    // The value under `key` when it is a JSON string; any other type counts as absent.
    std::optional<std::string> text(std::string_view key) const;

private:
    Json info_ = Json::object();
};

} // namespace quandrel::platform
