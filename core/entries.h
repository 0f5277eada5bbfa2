#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace core {

/// One enabled entry of an APT source file in sources.list.d, as APT would
/// read it: a one-line entry of a .list file, or a stanza of a deb822
/// .sources file (its first address).
struct OtherEntry {
  std::string file;  // the file's path
  int line = 0;      // where the entry (or stanza) starts, from 1
  std::string uri;   // its address as written
  bool deb822 = false;
  /// It points at the vendor's repositories, or at the site mirror in use.
  bool vendor = false;
  /// For a vendor entry: "stable", "frozen BRANCH", or the path it names.
  std::string subtree;

  /// "FILE:LINE".
  std::string where() const { return file + ":" + std::to_string(line); }
};

/// The enabled entries of the files APT reads in `dir` (names of letters,
/// digits, "_", "-" and "." ending in .list or .sources, in APT's order):
/// commented lines, stanzas with "Enabled: no" and files APT ignores by
/// their name are not among them. `mirror` is the site mirror in use, whose
/// entries count as the vendor's; empty: none.
std::vector<OtherEntry> other_entries(const std::string& dir, std::string_view mirror);

/// One file's new content.
struct EntryFileChange {
  std::string file;
  std::string before, after;
};

/// The files that turn `entries` (vendor ones) off: a one-line entry
/// commented out with a marker, a stanza given "Enabled: no" (an Enabled
/// field it had kept as a marked comment). Each file's other lines stay.
std::vector<EntryFileChange> disabling(const std::vector<OtherEntry>& entries);

/// The files in `dir` that the program turned entries off in, with them
/// turned on again as they were.
std::vector<EntryFileChange> enabling(const std::string& dir);

/// The entries as JSON: the vendor's (`vendor`) or the others.
std::vector<JsonObject> entries_json(const std::vector<OtherEntry>& entries, bool vendor);

}  // namespace core
