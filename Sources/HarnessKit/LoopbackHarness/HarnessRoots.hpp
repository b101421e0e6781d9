#pragma once

// Where a file harness saves when the caller names no root: a fresh folder of its
// own below this user's private temporary folder, never a fixed name in the shared
// one, where another user could plant a link first.

#include <filesystem>
#include <string_view>

namespace quandrel::HarnessRoots {

// <private temp>/<harnessFolder>/<new UUID>: both made 0700 and opened without
// following links; the UUID folder must be new. Roots are never removed here.
std::filesystem::path freshDefaultRoot(std::string_view harnessFolder);
std::filesystem::path freshDefaultRoot(const std::filesystem::path& privateBase,
                                       std::string_view harnessFolder);

} // namespace quandrel::HarnessRoots
