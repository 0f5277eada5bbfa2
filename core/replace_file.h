#pragma once

#include <string>
#include <string_view>

namespace core {

/// Replaces the file at `path` with `content` so that, whatever happens, the
/// file is either the complete old one or the complete new one:
///  - a symbolic link at `path` is followed and the file it names replaced;
///  - the previous content is first kept at `save_path` (when there was a
///    previous file and `save_path` is not empty), written the same safe way;
///  - each file is written to a new temporary in its own directory (created
///    exclusively), given the old file's mode, owner and extended attributes
///    (its ACL and security labels among them; 0644 root:root and none when
///    there was no old file), fsynced, renamed into place, and the directory
///    fsynced. An attribute that cannot be set fails the replacement.
/// On failure no temporary is left behind. Returns 0 or the error number of
/// the step that failed.
int replace_file(const std::string& path, std::string_view content, const std::string& save_path);

/// Removes the file at `path` durably (its directory fsynced): 0, also when
/// there was none, or the error number.
int remove_file(const std::string& path);

/// Whether `replace_file(path, …, save_path)` could be done, without writing
/// anything: 0, or the error number the replacement would meet first (a
/// read-only file system, no permission, a directory in the way). Running out
/// of space cannot be foreseen.
int check_replace(const std::string& path, const std::string& save_path);

/// The whole content of `path` (links followed) into `out`: 0, or the error
/// number of the open or read that failed, with `out` left empty.
int read_whole_file(const std::string& path, std::string& out);

}  // namespace core
