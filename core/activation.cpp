#include "core/activation.h"

#include <algorithm>
#include <cerrno>

#include "core/branches.h"
#include "core/file_error.h"
#include "core/first_line.h"
#include "core/replace_file.h"

namespace core {

namespace {

using Status = Activation::Status;

const char* subtree_name(Subtree subtree) {
  return subtree == Subtree::Stable ? "stable" : "frozen";
}

std::string write_failed_message(const std::string& path, int error) {
  return say(Message::WriteFailed, {{"path", path}, {"reason", file_error_message(error)}});
}

// The words of one kind of replacement: what it did, with the refresh that
// worked or failed after it.
struct Words {
  Message done, refreshed, refresh_failed;
  std::string subtree;  // for an activation
};

// The jobs the activation and the update run.
Job refresh_job(const HostPaths& paths) { return {kRefreshWords, paths.apt_lists_lock, true}; }
Job update_job(const HostPaths& paths) { return {kUpdateWords, paths.dpkg_lock, false}; }

// Puts the list and the .save back as they were before this run wrote them,
// unless another program has rewritten the list since: its list is not ours
// to replace. `old_save` is the .save before the run; none: there was none.
Activation::Rollback roll_back(const Activation& result, const HostPaths& paths,
                               const std::optional<std::string>& old_save, int& error) {
  std::optional<std::string> now;
  if ((error = read_list(paths.list, now))) return Activation::Rollback::Failed;
  if (now != result.new_list) return Activation::Rollback::ListChanged;
  // The list first: should the .save fail after it, the host still has its
  // old list, which is what the rollback is for.
  if ((error = replace_file(paths.list, *result.old_list, ""))) return Activation::Rollback::Failed;
  error = old_save ? replace_file(paths.save, *old_save, "") : remove_file(paths.save);
  return error ? Activation::Rollback::Failed : Activation::Rollback::Done;
}

// Reads one release file into `line`; false, with the error kept, when it
// cannot be read.
bool read_into(Release& release, const std::string& path, Fd& handle,
               std::optional<std::string>& line) {
  FirstLine read = read_first_line(handle, path);
  if (!read.ok()) {
    release.failed_path = path;
    release.error = read.error;
    return false;
  }
  line = std::move(read.text);
  return true;
}

// Why `choice` cannot be activated on `release`, or nothing.
std::optional<std::string> refusal(const Choice& choice, const Release& release) {
  if (!release.present) return say(Message::NoOs);
  if (choice.mirror)
    if (auto bad = mirror_refusal(*choice.mirror)) return bad;
  if (choice.subtree == Subtree::Stable) return std::nullopt;
  if (choice.branch.empty()) return say(Message::NoBranch);
  // Without the release there is nothing to check the branch against.
  if (!release.read()) return release.read_failure();
  const std::vector<std::string> offered = release.offered();
  if (std::find(offered.begin(), offered.end(), choice.branch) == offered.end())
    return say(Message::NotOffered, {{"branch", choice.branch}, {"version", *release.version}});
  return std::nullopt;
}

// Both lines, the version first; the build is not read when the version
// could not be.
Release read_lines(const HostPaths& paths, Fd& handle) {
  Release release;
  release.present = true;
  if (read_into(release, paths.version, handle, release.version))
    read_into(release, paths.build, handle, release.build);
  return release;
}

// The other vendor entries' notes for `choice`: a warning for each one left
// on, or, when they are to be turned off, a line for each.
void look_at_entries(Activation& result, const Choice& choice, const HostPaths& paths,
                     bool disable) {
  result.entries = other_entries(paths.parts, choice.mirror.value_or(""));
  std::vector<OtherEntry> vendor;
  for (const OtherEntry& e : result.entries)
    if (e.vendor) vendor.push_back(e);
  if (disable) {
    result.entry_changes = disabling(vendor);
    for (const OtherEntry& e : vendor)
      result.notes.push_back(
          say(Message::EntryDisabled, {{"where", e.where()}, {"subtree", e.subtree}}));
    return;
  }
  const std::string chosen =
      choice.subtree == Subtree::Stable ? "stable" : "frozen " + choice.branch;
  for (const OtherEntry& e : vendor) {
    const bool leaves = choice.subtree == Subtree::Frozen && e.subtree != chosen;
    result.notes.push_back(
        say(leaves ? Message::EntryLeavesBranch : Message::EntryDuplicates,
            {{"where", e.where()}, {"subtree", e.subtree}, {"branch", choice.branch}}));
  }
}

// Writes the entries' changes (unless checking); false, with the failure
// reported, when one could not be written.
bool change_entries(Activation& result, Steps steps) {
  if (steps == Steps::Check || result.entry_changes.empty()) return true;
  for (const EntryFileChange& change : result.entry_changes)
    if (const int error = replace_file(change.file, change.after, "")) {
      result.status = Status::WriteFailed;
      result.message = write_failed_message(change.file, error);
      return false;
    }
  return true;
}

// Puts back the entries this run turned off.
int undo_entries(const Activation& result) {
  for (const EntryFileChange& change : result.entry_changes)
    if (const int error = replace_file(change.file, change.before, "")) return error;
  return 0;
}

// Replaces the list with `result.new_list` when it differs, then refreshes
// the indexes, as far as `steps` go, saying what was done in `words`.
void replace_and_refresh(Activation& result, const HostPaths& paths, const Runner& run, Steps steps,
                         const Words& words, bool rollback) {
  result.changed = result.old_list != result.new_list;
  // What the .save holds before this run, for a rollback to put back.
  std::optional<std::string> old_save;
  if (rollback && result.changed && steps == Steps::WriteAndRefresh)
    if (const int error = read_list(paths.save, old_save)) {
      result.status = Status::WriteFailed;
      result.changed = false;
      result.message = read_failed_message(paths.save, error);
      return;
    }
  if (result.changed) {
    // A check meets the failure the write would, without writing.
    if (const int error = steps == Steps::Check
                              ? check_replace(paths.list, paths.save)
                              : replace_file(paths.list, result.new_list, paths.save)) {
      result.status = Status::WriteFailed;
      result.changed = false;
      result.message = write_failed_message(paths.list, error);
      return;
    }
  }
  if (steps == Steps::Check) return;
  const std::string_view subtree = words.subtree;
  result.message = say(words.done, {{"subtree", subtree}});
  if (steps != Steps::WriteAndRefresh) return;

  result.refresh = run(refresh_job(paths));
  if (result.refresh->succeeded()) {
    result.message = say(words.refreshed, {{"subtree", subtree}});
    return;
  }
  result.status = Status::RefreshFailed;
  const std::string note = failure_note(*result.refresh);
  result.message = say(words.refresh_failed, {{"subtree", subtree}, {"note", note}});
  if (!rollback || !result.changed || !result.old_list) return;
  int error = 0;
  result.rollback = roll_back(result, paths, old_save, error);
  if (result.rollback == Activation::Rollback::Done && (error = undo_entries(result)))
    result.rollback = Activation::Rollback::Failed;
  const Message message = result.rollback == Activation::Rollback::Done
                              ? Message::ActivatedRefreshFailedRolledBack
                          : result.rollback == Activation::Rollback::ListChanged
                              ? Message::ActivatedRefreshFailedListChanged
                              : Message::ActivatedRefreshFailedRollbackFailed;
  result.message =
      say(message, {{"subtree", subtree}, {"note", note}, {"reason", file_error_message(error)}});
}

}  // namespace

const char* rollback_name(Activation::Rollback rollback) {
  switch (rollback) {
    case Activation::Rollback::None:
      break;
    case Activation::Rollback::Done:
      return "done";
    case Activation::Rollback::Failed:
      return "failed";
    case Activation::Rollback::ListChanged:
      return "list-changed";
  }
  return "none";
}

int read_list(const std::string& path, std::optional<std::string>& list) {
  std::string text;
  const int error = read_whole_file(path, text);
  if (error == 0) list = std::move(text);
  return error == ENOENT ? 0 : error;
}

std::string read_failed_message(const std::string& path, int error) {
  return say(Message::ReadFailed, {{"path", path}, {"reason", file_error_message(error)}});
}

std::vector<std::string> Release::offered() const {
  return read() ? branches_for(*version) : std::vector<std::string>{};
}

std::string Release::read_failure() const {
  return error ? read_failed_message(failed_path, error) : "";
}

Release read_release(const HostPaths& paths, Fd& handle) {
  if (!file_exists(paths.version)) return {};
  return read_lines(paths, handle);
}

Activation activate(const Choice& choice, const Release& release, const HostPaths& paths,
                    const Runner& run, Steps steps, bool rollback, bool disable_entries) {
  Activation result;
  if (const auto reason = refusal(choice, release)) {
    result.status = Status::Refused;
    result.message = *reason;
    return result;
  }
  const Words words{Message::Activated, Message::ActivatedAndRefreshed,
                    Message::ActivatedRefreshFailed, subtree_name(choice.subtree)};
  result.new_list = sources_list(choice.subtree, choice.branch, choice.base());

  // The list is read first: an unchanged one is left as it is, and one that
  // cannot be read cannot be kept as the .save either.
  if (const int error = read_list(paths.list, result.old_list)) {
    result.status = Status::WriteFailed;
    result.message = read_failed_message(paths.list, error);
    return result;
  }
  look_at_entries(result, choice, paths, disable_entries);
  if (!change_entries(result, steps)) return result;
  replace_and_refresh(result, paths, run, steps, words, rollback);
  if (steps == Steps::Check && result.status == Status::Ok)
    result.message = say(result.changed ? Message::WillActivate : Message::AlreadyActive,
                         {{"subtree", words.subtree}});
  return result;
}

Activation restore(const Release& release, const HostPaths& paths, const Runner& run, Steps steps) {
  Activation result;
  const auto refuse = [&](const std::string& message) {
    result.status = Status::Refused;
    result.message = message;
    return result;
  };
  if (!release.present) return refuse(say(Message::NoOs));
  std::optional<std::string> saved;
  if (const int error = read_list(paths.save, saved))
    return refuse(read_failed_message(paths.save, error));
  if (!saved) return refuse(say(Message::NothingSaved, {{"path", paths.save}}));
  result.new_list = std::move(*saved);
  if (const int error = read_list(paths.list, result.old_list)) {
    result.status = Status::WriteFailed;
    result.message = read_failed_message(paths.list, error);
    return result;
  }
  // The entries an activation turned off, on again first: the refresh reads them.
  result.entry_changes = enabling(paths.parts);
  for (const EntryFileChange& change : result.entry_changes)
    result.notes.push_back(say(Message::EntryEnabled, {{"file", change.file}}));
  if (!change_entries(result, steps)) return result;
  replace_and_refresh(
      result, paths, run, steps,
      {Message::Restored, Message::RestoredAndRefreshed, Message::RestoredRefreshFailed, ""},
      false);
  if (steps == Steps::Check && result.status == Status::Ok)
    result.message = say(result.changed ? Message::WillRestore : Message::AlreadyRestored);
  return result;
}

bool update_follows(Face face, Activation::Status status) {
  if (status == Status::Ok) return true;
  return face == Face::Window && status == Status::RefreshFailed;
}

Update update(const HostPaths& paths, const Runner& run, Fd& handle) {
  Update result;
  result.outcome = run(update_job(paths));
  // Read whatever is there now: a file the update removed is an error here.
  result.release = read_lines(paths, handle);
  result.message = result.outcome.succeeded()
                       ? say(Message::UpdateDone)
                       : say(Message::UpdateFailed, {{"note", failure_note(result.outcome)}});
  return result;
}

}  // namespace core
