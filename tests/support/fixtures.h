#pragma once

#include <string>

#include "support/temp_dir.h"

namespace testing_support {

/// A shared fixture from tests/fixtures (old.list, stable.list,
/// frozen-BRANCH.list).
inline std::string fixture(const std::string& name) {
  return read_file(std::string(KORVINET_FIXTURES) + "/" + name);
}

/// The list an activation must write for stable ("") or a frozen branch.
inline std::string expected_list(const std::string& branch) {
  return fixture(branch.empty() ? "stable.list" : "frozen-" + branch + ".list");
}

}  // namespace testing_support
