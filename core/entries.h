#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// A file of sources.list.d that is there and could not be read.
struct UnreadFile {
  std::string path;
  int error = 0;
};

/// The enabled entries of the files APT reads in `dir` (regular files, or
/// links to them, named with letters, digits, "_", "-" and "." and ending in
/// .list or .sources, in APT's order), read as APT reads them: commented
/// lines, stanzas that a false "Enabled:" turns off and files APT passes
/// over are not among them, and an entry points at the vendor's
/// repositories when its address does as APT compares addresses. `mirror`
/// is the site mirror in use, whose entries count as the vendor's; empty:
/// none. Files that could not be read go to `unread`.
std::vector<OtherEntry> other_entries(const std::string& dir, std::string_view mirror,
                                      std::vector<UnreadFile>* unread = nullptr);

/// One file's new content.
struct EntryFileChange {
  std::string file;
  std::string before, after;
};

/// The files that turn `entries` (vendor ones) off: a one-line entry
/// commented out with a marker, a stanza given "Enabled: no" (an Enabled
/// field it had kept as a marked comment). Each file's other lines stay.
std::vector<EntryFileChange> disabling(const std::vector<OtherEntry>& entries);

}  // namespace core
