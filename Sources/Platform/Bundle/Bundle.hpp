#pragma once

// What the application says about itself (version, build, release channel): the
// generated "app-info.json" beside the executable, one JSON object.

#include "Platform/Json/Json.hpp"

#include <filesystem>

namespace quandrel::platform {

class BundleInfo {
public:
    static constexpr const char* fileName = "app-info.json";

    // The object of the file at `path`; empty when the file is missing, unreadable,
    // malformed or not an object.
    static BundleInfo atPath(const std::filesystem::path& path);
    // The running executable's own app-info.json.
    static BundleInfo main();

    const Json& info() const { return info_; }

private:
    Json info_ = Json::object();
};

} // namespace quandrel::platform
