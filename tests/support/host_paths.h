#pragma once

#include "core/activation.h"
#include "support/temp_dir.h"

namespace testing_support {

/// A host's files, its locks among them, all in `dir`: nothing a test does
/// reaches the machine's own (its APT, its dpkg, another test's turn).
inline core::HostPaths host_paths(const TempDir& dir) {
  return {dir / "astra_version",     dir / "build_version", dir / "sources.list",
          dir / "sources.list.save", dir / "korvinet.lock", dir / "lists.lock",
          dir / "lock-frontend"};
}

}  // namespace testing_support
