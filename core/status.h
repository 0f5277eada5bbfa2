#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/activation.h"
#include "core/change_record.h"
#include "core/entries.h"
#include "core/sources.h"

namespace core {

/// Where a host stands, as korvinet-apply status reports it: read, never
/// changed.
struct HostStatus {
  Release release;                        // the release files, read as the window reads them
  ListContents list;                      // what the source list holds
  int list_error = 0;                     // the list is there but cannot be read
  bool saved = false;                     // a .save is there
  std::optional<long long> list_changed;  // the list's last change, seconds since 1970 (UTC)
  std::vector<OtherEntry> entries;        // the other enabled entries of sources.list.d
  std::vector<UnreadFile> unread;         // files of sources.list.d that could not be read
  /// The last run that changed the host, as its record says (a pending one
  /// first: a run cut off), for restore; none: no record.
  std::optional<ChangeRecord> last_change;
};

/// Reads where the host stands.
HostStatus host_status(const HostPaths& paths);

}  // namespace core
