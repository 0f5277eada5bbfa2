#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/fd.h"
#include "core/host_paths.h"
#include "core/messages.h"

namespace core {

/// The release files as read at start, or again after an update: the OS
/// version first, then the build version, stopping at the first that cannot
/// be read (as the window's labels are filled).
struct Release {
  bool present = false;  // the OS version file is there: the host is one we serve
  std::optional<std::string> version, build;
  std::string failed_path;  // the file whose read failed, with its error number
  int error = 0;

  bool read() const { return present && error == 0; }
  /// Whether the OS version, as read, is not a 1.8 release ("1.8" or
  /// "1.8.N", white space around it aside): a host the program must not take
  /// to 1.8's repositories, which the vendor moves across releases only with
  /// its own migration. False when the version could not be read.
  bool not_one_eight() const;
  /// The frozen branches a host on this release can pin to: none unless both
  /// files were read, as the window then offers none.
  std::vector<std::string> offered() const;
  /// The read error in the program's words; empty when there was none.
  Said read_failure() const;
};

/// Reads the release files through `handle`, which is closed again after
/// each. The build version is not read when the OS version file is missing.
Release read_release(const HostPaths& paths, Fd& handle);

/// Both files read again whatever is there now (after an update): a missing
/// one is then a read error.
Release read_release_again(const HostPaths& paths, Fd& handle);

}  // namespace core
