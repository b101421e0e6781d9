#pragma once

// The clipboard pull: one end asks the other for its current clipboard.

#include <string_view>

namespace quandrel::ClipboardPullContract {

inline constexpr std::string_view requestType = "workspace.clipboard.pull.request";
inline constexpr std::string_view responseType = "workspace.clipboard.pull.response";

// What a pull asks for and what its payload offer carries.
inline constexpr std::string_view textContentKind = "text";
inline constexpr std::string_view imageContentKind = "image";

} // namespace quandrel::ClipboardPullContract
