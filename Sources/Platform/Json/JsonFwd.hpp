#pragma once

// The JSON value's name alone, for headers that only pass values by reference or
// declare functions taking or returning them: the whole library costs every file
// that includes it a second or two to compile. Code that builds, reads or holds
// a value includes Platform/Json/Json.hpp.

#include <nlohmann/json_fwd.hpp>

namespace quandrel::platform {

using Json = nlohmann::ordered_json; // keys in declaration order unless a style sorts them

} // namespace quandrel::platform
