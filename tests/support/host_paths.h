#pragma once

#include "core/activation.h"
#include "support/temp_dir.h"

namespace testing_support {

/// A host's files, its locks among them, all in `dir`: nothing a test does
/// reaches the machine's own (its APT, its dpkg, another test's turn).
inline core::HostPaths host_paths(const TempDir& dir) {
  return {.version = dir / "astra_version",
          .build = dir / "build_version",
          .list = dir / "sources.list",
          .save = dir / "sources.list.save",
          .parts = dir / "sources.list.d",
          .turn = dir / "korvinet.lock",
          .apt_lists_lock = dir / "lists.lock",
          .dpkg_lock = dir / "lock-frontend",
          .record = dir / "last-change",
          .pending = dir / "run-in-progress"};
}

}  // namespace testing_support
