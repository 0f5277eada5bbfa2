/*
 * Copies the branch table from the matching entry on; without a match the range is empty.
 */
#include "core/branches.h"

#include <algorithm>

namespace core {

std::vector<std::string> branches_for(std::string_view release) {
  const auto match = std::find(FrozenBranches.begin(), FrozenBranches.end(), release);
  return {match, FrozenBranches.end()};
}

}  // namespace core
