#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/replace_file.h"

namespace core {

/// One file a run changes: the file itself (for a link that the change goes
/// through, the file it names; for a .save, the path itself, whatever it
/// holds), what it held before and what the run makes it hold.
struct FileChange {
  std::string path;
  FileState before;
  FileState after;  // None: removed
  /// Whose extended attributes a new content takes: its own, or (for the
  /// .save) the list's. Empty: the file's own.
  std::string attributes_of;
  /// The SHA-256 of `after` as it is written (the record keeps only this).
  std::string after_sha256;
};

/// How a step of a change set failed: which file, with which error; false
/// when none did.
struct SetFailure {
  std::string path;
  int error = 0;
  explicit operator bool() const { return error != 0; }
};

/// What undoing a change set did: the files that went back, those left as
/// another program had changed them since (they hold neither what the set
/// wrote nor what it found), and the failure that stopped it, if any.
struct Undoing {
  std::vector<std::string> undone;
  std::vector<std::string> left;
  SetFailure failure;
};

/// The files one run changes, as one change: planned and checked before the
/// first write, each written atomically and durably, undone together.
class ChangeSet {
 public:
  /// Adds a file to change, in the order the files are written; one that
  /// would not change is not added.
  void add(FileChange change);
  bool empty() const { return files_.empty(); }
  const std::vector<FileChange>& files() const { return files_; }
  std::vector<FileChange>& files() { return files_; }
  bool changes(const std::string& path) const;

  /// Whether every file could be written, without writing anything: the
  /// first that could not, with its error.
  SetFailure check() const;

  /// Writes each file in turn. At the first failure the files already
  /// written are put back (the newest first) and the failure is returned,
  /// with `undo_failure` set when one of them could not be put back.
  SetFailure apply(SetFailure& undo_failure) const;

  /// Puts back what the set changed, the newest first: each file that still
  /// holds what the set wrote (by its SHA-256) gets what it held before; one
  /// that another program changed since is left as it is. `leads` pairs
  /// files: when the first is left, so is the second (a .save goes back only
  /// with its list).
  Undoing undo(const std::vector<std::pair<std::string, std::string>>& leads = {}) const;

 private:
  std::vector<FileChange> files_;
};

/// What the set compares a file by: its kind and the SHA-256 of its content
/// ("-" for none).
std::string fingerprint(const FileState& state);

/// Writes `state` at `path` (a regular file with `attributes_of`'s
/// attributes, a link, or nothing).
int put(const std::string& path, const FileState& state, const std::string& attributes_of);

}  // namespace core
