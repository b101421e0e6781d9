#include "Platform/Bundle/Bundle.hpp"

#include "Platform/Files/Files.hpp"

#include <system_error>

namespace quandrel::platform {

BundleInfo BundleInfo::atPath(const std::filesystem::path& path) {
    BundleInfo bundle;
    try {
        const Bytes bytes = readFile(path);
        bundle.info_ = parseJsonObject(textViewOf(bytes));
    } catch (const std::exception&) {
        bundle.info_ = Json::object();
    }
    return bundle;
}

BundleInfo BundleInfo::main() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return BundleInfo{};
    }
    return atPath(executable.parent_path() / fileName);
}

BundleInfo BundleInfo::withInfo(Json info) {
    BundleInfo bundle;
    if (info.is_object()) {
        bundle.info_ = std::move(info);
    }
    return bundle;
}

std::optional<std::string> BundleInfo::text(std::string_view key) const {
    const auto found = info_.find(key);
    if (found == info_.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

} // namespace quandrel::platform
