#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

/// The most the program reads of any one file it is given (a source list,
/// an entry file, a .save): far beyond any real one, so that a device or a
/// runaway file cannot exhaust the machine. A file beyond it cannot be read
/// (EFBIG).
inline constexpr size_t kReadLimit = 16 * 1024 * 1024;

/// What one path holds, as far as a change of it goes.
struct FileState {
  enum class Kind { None, Regular, Link };
  Kind kind = Kind::None;
  std::string content;  // Regular: its bytes; Link: its target
  // Regular: its mode and owner, given back when it is put back.
  mode_t mode = 0644;
  uid_t uid = 0;
  gid_t gid = 0;

  static FileState none() { return {}; }
  static FileState regular(std::string content) { return {Kind::Regular, std::move(content)}; }
  /// The same kind and content (the owner aside).
  bool holds(const FileState& other) const {
    return kind == other.kind && (kind == Kind::None || content == other.content);
  }
};

/// What `path` itself holds: a link is read as a link, never followed; a
/// regular file within kReadLimit. 0, or the error number (EINVAL for a
/// directory, a device or anything else that is no file of text).
int look(const std::string& path, FileState& out);

/// The file a chain of symbolic links at `path` ends on, into `target`
/// (which need not exist): 0, or the error number (ELOOP).
int resolve_links(const std::string& path, std::string& target);

/// Replaces the file at `path` (links not followed: a link there is replaced)
/// with `content` so that, whatever happens, it is either the complete old
/// file or the complete new one: written to a new temporary beside it
/// (created exclusively), given the mode and owner of `owner` and the
/// extended attributes of the regular file `attributes_of` (its ACL and
/// security labels among them; none when there is none), fsynced, renamed
/// into place, and the directory fsynced. An attribute that cannot be set
/// fails the replacement. On failure no temporary is left behind. Returns 0
/// or the error number of the step that failed.
int write_regular(const std::string& path, std::string_view content, const FileState& owner,
                  const std::string& attributes_of);

/// Replaces what is at `path` with a symbolic link to `target`, the same
/// atomic and durable way.
int write_link(const std::string& path, const std::string& target);

/// The file at `path`, links followed, replaced with `content`, keeping its
/// mode, owner and attributes (0644 and root's, or the caller's when not root,
/// for a new one).
int replace_file(const std::string& path, std::string_view content);

/// Removes the file at `path` durably (its directory fsynced): 0, also when
/// there was none, or the error number.
int remove_file(const std::string& path);

/// Whether the file at `path` (links not followed) could be written or
/// removed, without writing anything: 0, or the error number a write would
/// meet first (a read-only file system, no permission, a directory in the
/// way). Running out of space cannot be foreseen.
int check_write(const std::string& path);

/// The whole content of `path` (links followed) into `out`: 0, or the error
/// number of the open or read that failed, with `out` left empty. Only what
/// a regular file (or a file of /proc) holds, within kReadLimit.
int read_whole_file(const std::string& path, std::string& out);

}  // namespace core
