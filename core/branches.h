#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace core {

/// The frozen branches of the 1.8 release, oldest first.
inline constexpr std::array<std::string_view, 7> FrozenBranches = {
    "1.8.1", "1.8.2", "1.8.3", "1.8.4", "1.8.5", "1.8.6", "1.8.7"};

/// The branches a host on `release` can pin to: its own and every later one,
/// or none when `release` is not exactly one of `FrozenBranches`.
std::vector<std::string> branches_for(std::string_view release);

}  // namespace core
