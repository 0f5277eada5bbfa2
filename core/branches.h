#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace core {

/// The frozen branches of the 1.8 release, oldest first: FrozenBranches, made
/// at build time from core/branches.txt, which the tests and the simulated
/// host read too.
#include "core/branch_table.h"

/// The branches a host on `release` can pin to: its own and every later one,
/// or none when `release` is not exactly one of `FrozenBranches`.
std::vector<std::string> branches_for(std::string_view release);

}  // namespace core
