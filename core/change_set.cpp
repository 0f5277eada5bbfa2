/*
 * Changes a group of files as one unit and can put them back. Files are added in the order they
 * are to be written, can be checked beforehand, and are then written front to back; a failure
 * midway rolls back by itself. Undoing later needs only each file's old state and the hash of its
 * new one, so it also works on a set read from a record.
 */
#include "core/change_set.h"

#include <algorithm>

#include "core/sha256.h"

namespace core {

// The "link:" prefix keeps a link apart from a regular file whose content equals the link's
// target.
std::string fingerprint(const FileState& state) {
  switch (state.kind) {
    case FileState::Kind::None:
      return "-";
    case FileState::Kind::Link:
      return "link:" + sha256_hex(state.content);
    case FileState::Kind::Regular:
      break;
  }
  return sha256_hex(state.content);
}

int put(const std::string& path, const FileState& state, const std::string& attributes_of) {
  switch (state.kind) {
    case FileState::Kind::None:
      return remove_file(path);
    case FileState::Kind::Link:
      return write_link(path, state.content);
    case FileState::Kind::Regular:
      break;
  }
  return write_regular(path, state.content, state, attributes_of.empty() ? path : attributes_of);
}

void ChangeSet::add(FileChange change) {
  // A file that already holds its new state is dropped, so it is neither written nor undone.
  if (change.before.holds(change.after)) return;
  change.after_sha256 = fingerprint(change.after);
  files_.push_back(std::move(change));
}

bool ChangeSet::changes(const std::string& path) const {
  return std::any_of(files_.begin(), files_.end(),
                     [&](const FileChange& change) { return change.path == path; });
}

SetFailure ChangeSet::check() const {
  for (const FileChange& change : files_)
    if (const int error = check_write(change.path)) return {change.path, error};
  return {};
}

SetFailure ChangeSet::apply(SetFailure& undo_failure) const {
  undo_failure = {};
  for (size_t i = 0; i < files_.size(); ++i) {
    const FileChange& change = files_[i];
    const int error = put(change.path, change.after, change.attributes_of);
    if (!error) continue;
    // The one that failed may have got as far as its rename (a failed
    // directory sync): it goes back with the others.
    for (size_t back = i + 1; back-- > 0;) {
      const FileChange& done = files_[back];
      FileState now;
      // If the third file fails, this visits the third, second and first. One that already holds
      // its old state is skipped; one that cannot be looked at is still written back.
      if (look(done.path, now) == 0 && now.holds(done.before)) continue;
      if (const int undo_error = put(done.path, done.before, done.path))
        if (!undo_failure) undo_failure = {done.path, undo_error};
    }
    return {change.path, error};
  }
  return {};
}

Undoing ChangeSet::undo(const std::vector<std::pair<std::string, std::string>>& leads) const {
  Undoing result;
  // Looks in `result.left`, so it only works once the lead itself has been visited.
  const auto lead_left = [&](const std::string& path) {
    return std::any_of(leads.begin(), leads.end(), [&](const auto& lead) {
      return lead.second == path &&
             std::find(result.left.begin(), result.left.end(), lead.first) != result.left.end();
    });
  };
  // The newest first: a lead (the list) is written after what it leads
  // (its .save), so it is looked at first.
  for (size_t i = files_.size(); i-- > 0;) {
    const FileChange& change = files_[i];
    FileState now;
    if (const int error = look(change.path, now)) {
      // The file lands in neither list, and the loop goes on with the others.
      if (!result.failure) result.failure = {change.path, error};
      continue;
    }
    // Tested before the hash, so files a cut-off run did not reach, or an earlier undo put back,
    // count as undone without a write.
    if (now.holds(change.before)) {
      result.undone.push_back(change.path);
    } else if (lead_left(change.path) || fingerprint(now) != change.after_sha256) {
      // If the list was left, its .save is left too, even when its own hash still matches.
      result.left.push_back(change.path);
    } else if (const int error = put(change.path, change.before, change.path)) {
      if (!result.failure) result.failure = {change.path, error};
    } else {
      result.undone.push_back(change.path);
    }
  }
  return result;
}

}  // namespace core
