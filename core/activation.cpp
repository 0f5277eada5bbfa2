#include "core/activation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "core/branches.h"
#include "core/change_record.h"
#include "core/file_error.h"
#include "core/first_line.h"
#include "core/replace_file.h"

namespace core {

namespace {

using Rollback = Activation::Rollback;

Said write_failed_message(const std::string& path, int error) {
  return said(Message::WriteFailed, {{"path", path}, {"reason", file_error_message(error)}});
}

// The list leads its .save: one goes back only with the other. The first
// pair is the list's file (its links followed) and the .save.
using Leads = std::vector<std::pair<std::string, std::string>>;

// The file a failure is told of: the list by the name it has (not the file
// a link of it names), and the .save, written as part of replacing the list,
// as the list.
const std::string& told_path(const HostPaths& paths, const Leads& leads, const std::string& path) {
  return path == paths.save || (!leads.empty() && path == leads.front().first) ? paths.list : path;
}

// The words of one kind of replacement: what it did, with the refresh that
// worked or failed after it.
struct Words {
  Message done, refreshed, refresh_failed;
  std::string subtree;  // for an activation
};

// The jobs the activation and the update run.
Job refresh_job(const HostPaths& paths) {
  return {kRefreshWords, paths.apt_lists_lock, true, kScriptRefreshWords};
}

// Why `choice` cannot be activated on `release`, or nothing.
std::optional<Said> refusal(const Choice& choice, const Release& release) {
  if (!release.present || release.not_one_eight()) return said(Message::NoOs);
  if (choice.mirror)
    if (auto bad = mirror_refusal(*choice.mirror)) return Said{Message::BadMirror, *bad};
  if (choice.subtree == Subtree::Stable) return std::nullopt;
  if (choice.branch.empty()) return said(Message::NoBranch);
  // Without the release there is nothing to check the branch against.
  if (!release.read()) return release.read_failure();
  const std::vector<std::string> offered = release.offered();
  if (offered.empty())
    return said(Message::NoneOffered, {{"branch", choice.branch}, {"version", *release.version}});
  if (std::find(offered.begin(), offered.end(), choice.branch) == offered.end()) {
    std::string names;
    for (const std::string& b : offered) names += (names.empty() ? "" : ", ") + b;
    return said(Message::NotOffered,
                {{"branch", choice.branch}, {"version", *release.version}, {"offered", names}});
  }
  return std::nullopt;
}

void refuse(Activation& result, Result status, Said message) {
  result.status = status;
  result.message = std::move(message);
}

// A change set that could not be planned or recorded: nothing was written,
// and the file that failed is named as told_path names it.
void refuse_write(Activation& result, const HostPaths& paths, const std::string& list_file,
                  const std::string& failed, int error) {
  refuse(result, Result::WriteFailed,
         write_failed_message(told_path(paths, {{list_file, paths.save}}, failed), error));
  result.changed = false;
}

// The file the list (or an entry file) is, its links followed, and what it
// holds: 0, or the error that keeps it from being read.
int find_file(const std::string& path, std::string& file, FileState& state) {
  if (const int error = resolve_links(path, file)) return error;
  return look(file, state);
}

// The list as it is before the run, its links followed: false, with the
// refusal, when it cannot be read (and so could not be kept as the .save).
bool read_list(Activation& result, const HostPaths& paths, std::string& list_file,
               FileState& list) {
  if (const int error = find_file(paths.list, list_file, list)) {
    refuse(result, Result::WriteFailed, read_failed_message(paths.list, error));
    return false;
  }
  if (list.kind == FileState::Kind::Regular) result.old_list = list.content;
  return true;
}

// The list's change in `set` (and the .save's before it: the previous list,
// with the list's mode, owner and attributes), when `content` differs from
// what the list holds.
int plan_list(ChangeSet& set, const HostPaths& paths, const std::string& file,
              const FileState& list, const std::string& content, std::string& failed) {
  FileState after = list;
  after.kind = FileState::Kind::Regular;
  after.content = content;
  if (list.holds(after)) return 0;
  if (list.kind == FileState::Kind::None && ::geteuid() != 0) {
    after.uid = ::geteuid();  // only root can give a new file to root
    after.gid = ::getegid();
  }
  if (list.kind == FileState::Kind::Regular) {
    // The .save itself, whatever it is (a link is replaced, never followed).
    FileState save;
    if (const int error = look(paths.save, save)) {
      failed = paths.save;
      return error;
    }
    set.add({paths.save, save, list, file, ""});
  }
  set.add({file, list, after, file, ""});
  return 0;
}

// The changes that turn off the vendor entries, a file each, in `set`.
int plan_entries(ChangeSet& set, const std::vector<EntryFileChange>& changes, std::string& failed) {
  for (const EntryFileChange& change : changes) {
    std::string file;
    FileState before;
    if (const int error = find_file(change.file, file, before)) {
      failed = change.file;
      return error;
    }
    if (before.kind != FileState::Kind::Regular || before.content != change.before) {
      failed = change.file;
      return EAGAIN;  // changed since it was read a moment ago
    }
    FileState after = before;
    after.content = change.after;
    set.add({file, before, after, file, ""});
  }
  return 0;
}

// The other vendor entries' notes for `choice`: a warning for each one left
// on, or, when they are to be turned off, a line for each into `turned_off`.
void look_at_entries(Activation& result, const Choice& choice, const HostPaths& paths, bool disable,
                     std::vector<Said>& turned_off) {
  std::vector<UnreadFile> unread;
  result.entries = other_entries(paths.parts, choice.mirror.value_or(""), &unread);
  for (const UnreadFile& file : unread)
    result.notes.push_back(read_failed_message(file.path, file.error));
  std::vector<OtherEntry> vendor;
  for (const OtherEntry& e : result.entries)
    if (e.vendor) vendor.push_back(e);
  if (disable) {
    result.entry_changes = disabling(vendor);
    for (const OtherEntry& e : vendor)
      turned_off.push_back(
          said(Message::EntryDisabled, {{"where", e.where()}, {"subtree", e.subtree}}));
    return;
  }
  const std::string chosen = choice.words();
  for (const OtherEntry& e : vendor) {
    const bool leaves = choice.subtree == Subtree::Frozen && e.subtree != chosen;
    result.notes.push_back(
        said(leaves ? Message::EntryLeavesBranch : Message::EntryDuplicates,
             {{"where", e.where()}, {"subtree", e.subtree}, {"branch", choice.branch}}));
  }
}

// The record's folder: root's own, made when missing.
int make_record_folder(const std::string& record) {
  const std::string dir = record.substr(0, record.rfind('/'));
  if (dir.empty() || ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  return errno;
}

// A run's record, as the set says, with the record file's own change last.
ChangeRecord record_of(const ChangeSet& set, ChangeRecord::Action action, ChangeRecord::State state,
                       const std::string& chosen) {
  return {action, state, static_cast<long long>(std::time(nullptr)), chosen, set};
}

int add_record(ChangeSet& set, const HostPaths& paths, const ChangeRecord& record,
               std::string& failed) {
  failed = paths.record;
  if (const int error = make_record_folder(paths.record)) return error;
  FileState before;
  if (const int error = look(paths.record, before)) return error;
  FileState after = FileState::regular(serialize(record));
  after.mode = 0600;
  set.add({paths.record, before, after, "", ""});
  return 0;
}

// Writes the set: first its record as pending (what a run cut off leaves for
// the next to undo), then each file, then the pending record goes. At any
// failure the files written go back; the message says what failed.
std::optional<Said> write_set(const ChangeSet& set, ChangeRecord pending, const HostPaths& paths,
                              const Leads& leads) {
  pending.state = ChangeRecord::State::Pending;
  pending.set = set;
  FileState intent = FileState::regular(serialize(pending));
  intent.mode = 0600;
  if (const int error = put(paths.pending, intent, ""))
    return write_failed_message(paths.pending, error);
  SetFailure undo_failure;
  SetFailure failure = set.apply(undo_failure);
  if (!failure)
    if (const int error = remove_file(paths.pending)) {
      // Left there, it would have the next run undo this one: undone now.
      failure = {paths.pending, error};
      undo_failure = set.undo(leads).failure;
    }
  if (!failure) return std::nullopt;
  if (undo_failure)
    return said(Message::WriteFailedUndoFailed,
                {{"path", told_path(paths, leads, failure.path)},
                 {"reason", file_error_message(failure.error)},
                 {"undo_path", undo_failure.path},
                 {"undo_reason", file_error_message(undo_failure.error)}});
  remove_file(paths.pending);
  return write_failed_message(told_path(paths, leads, failure.path), failure.error);
}

// A run found cut off (its record still pending) is undone before another
// begins: what it wrote goes back. False, with the refusal, when it could
// not be.
bool recover(Activation& result, const HostPaths& paths, Steps steps) {
  std::optional<ChangeRecord> pending;
  if (const int error = read_record(paths.pending, pending); error && error != EINVAL) {
    refuse(result, Result::WriteFailed, read_failed_message(paths.pending, error));
    return false;
  }
  if (!pending || steps == Steps::Check) return true;
  std::string list_file = paths.list;
  resolve_links(paths.list, list_file);
  const Undoing undone = pending->set.undo({{list_file, paths.save}});
  if (undone.failure) {
    refuse(result, Result::WriteFailed,
           said(Message::InterruptedUndoFailed,
                {{"path", undone.failure.path},
                 {"reason", file_error_message(undone.failure.error)}}));
    return false;
  }
  if (const int error = remove_file(paths.pending)) {
    refuse(result, Result::WriteFailed, write_failed_message(paths.pending, error));
    return false;
  }
  result.notes.push_back(said(Message::InterruptedUndone));
  for (const std::string& path : undone.left)
    result.notes.push_back(said(Message::FileLeft, {{"path", path}}));
  return true;
}

// Checks, makes ready and writes the set, then refreshes as far as `steps`
// go, saying what was done in `words`; with `rollback`, a failed refresh
// puts the set back.
void apply_and_refresh(Activation& result, const HostPaths& paths, const Runner& run,
                       const ActivationOptions& options, const Words& words,
                       const ChangeRecord& record, const Leads& leads) {
  const std::string_view subtree = words.subtree;
  const auto fail = [&](Said message) {
    refuse(result, Result::WriteFailed, std::move(message));
    result.changed = false;
  };
  if (const SetFailure failure = result.set.check())
    return fail(write_failed_message(told_path(paths, leads, failure.path), failure.error));
  if (!result.set.empty())
    if (const int error = check_write(paths.pending))
      return fail(write_failed_message(paths.pending, error));
  if (options.steps == Steps::Check) return;
  // What the refresh needs, made before the first write: a run that could
  // not refresh does not switch the list.
  if (options.steps == Steps::WriteAndRefresh)
    if (Said failed = run.prepare(refresh_job(paths)); !failed.empty())
      return fail(std::move(failed));
  if (!result.set.empty())
    if (auto failed = write_set(result.set, record, paths, leads)) return fail(std::move(*failed));
  result.message = said(words.done, {{"subtree", subtree}});
  if (options.steps != Steps::WriteAndRefresh) return;

  result.refresh = run(refresh_job(paths));
  if (result.refresh->succeeded()) {
    result.message = said(words.refreshed, {{"subtree", subtree}});
    return;
  }
  result.status = Result::RefreshFailed;
  const std::string note = failure_note(*result.refresh);
  result.message = said(words.refresh_failed, {{"subtree", subtree}, {"note", note}});
  if (!options.rollback || result.set.empty()) return;
  const Undoing undone = result.set.undo(leads);
  const auto left = [&](const std::string& path) {
    return std::find(undone.left.begin(), undone.left.end(), path) != undone.left.end();
  };
  const auto& [list_file, save] = leads.front();
  result.rollback = left(list_file) ? Rollback::ListChanged : Rollback::Done;
  for (const std::string& path : undone.left) {
    // The list's own message says it was left, and its .save with it.
    if (path == list_file || (path == save && left(list_file))) continue;
    if (result.rollback == Rollback::Done) result.rollback = Rollback::FileChanged;
    result.notes.push_back(said(Message::FileLeft, {{"path", path}}));
  }
  if (undone.failure) result.rollback = Rollback::Failed;
  const Message message =
      result.rollback == Rollback::Failed        ? Message::ActivatedRefreshFailedRollbackFailed
      : result.rollback == Rollback::ListChanged ? Message::ActivatedRefreshFailedListChanged
                                                 : Message::ActivatedRefreshFailedRolledBack;
  result.message =
      said(message, {{"subtree", subtree},
                     {"note", note},
                     {"reason", undone.failure ? file_error_message(undone.failure.error) : ""}});
}

}  // namespace

const char* rollback_name(Activation::Rollback rollback) {
  constexpr std::pair<Rollback, const char*> kNames[] = {{Rollback::None, "none"},
                                                         {Rollback::Done, "done"},
                                                         {Rollback::Failed, "failed"},
                                                         {Rollback::ListChanged, "list-changed"},
                                                         {Rollback::FileChanged, "file-changed"}};
  for (const auto& [value, name] : kNames)
    if (value == rollback) return name;
  return "none";
}

Activation activate(const Choice& choice, const Release& release, const HostPaths& paths,
                    const Runner& run, const ActivationOptions& options) {
  Activation result;
  if (const auto reason = refusal(choice, release)) {
    refuse(result, Result::Refused, *reason);
    return result;
  }
  if (!recover(result, paths, options.steps)) return result;
  const Words words{Message::Activated, Message::ActivatedAndRefreshed,
                    Message::ActivatedRefreshFailed, choice.subtree_name()};
  result.new_list = choice.sources_list();

  // The list is read first: an unchanged one is left as it is, and one that
  // cannot be read cannot be kept as the .save either.
  std::string list_file;
  FileState list;
  if (!read_list(result, paths, list_file, list)) return result;
  std::vector<Said> turned_off;
  look_at_entries(result, choice, paths, options.disable_entries, turned_off);
  // An update that would leave the branch is refused now, before anything.
  if (options.then_update && !options.disable_entries)
    for (const OtherEntry& e : result.entries)
      if (e.vendor && choice.subtree == Subtree::Frozen && e.subtree != choice.words()) {
        refuse(result, Result::Refused,
               said(Message::UpdateWouldLeaveBranch,
                    {{"where", e.where()}, {"subtree", e.subtree}, {"branch", choice.branch}}));
        // The refusal says what the entries' warnings would.
        std::erase_if(result.notes, [](const Said& note) {
          return note.id == Message::EntryLeavesBranch || note.id == Message::EntryDuplicates;
        });
        return result;
      }
  // What it has to say of the entries, before any command's output (an
  // entry is said to be off only once it is).
  if (options.notify)
    for (const Said& note : result.notes) options.notify(note);

  std::string failed;
  int error = plan_entries(result.set, result.entry_changes, failed);
  if (!error) error = plan_list(result.set, paths, list_file, list, result.new_list, failed);
  result.changed = result.set.changes(list_file);
  if (!error && !result.set.empty())
    error = add_record(result.set, paths,
                       record_of(result.set, ChangeRecord::Action::Activate,
                                 ChangeRecord::State::Done, choice.audit_name()),
                       failed);
  if (error) {
    refuse_write(result, paths, list_file, failed, error);
    return result;
  }
  apply_and_refresh(
      result, paths, run, options, words,
      record_of({}, ChangeRecord::Action::Activate, ChangeRecord::State::Done, choice.audit_name()),
      {{list_file, paths.save}});
  // Said only of entries the run did turn off.
  if (result.status != Result::WriteFailed)
    result.notes.insert(result.notes.end(), turned_off.begin(), turned_off.end());
  if (options.steps == Steps::Check && result.status == Result::Ok)
    result.message = said(result.changed ? Message::WillActivate : Message::AlreadyActive,
                          {{"subtree", words.subtree}});
  return result;
}

Activation restore(const Release& release, const HostPaths& paths, const Runner& run, Steps steps) {
  Activation result;
  if (!release.present) {
    refuse(result, Result::Refused, said(Message::NoOs));
    return result;
  }
  if (!recover(result, paths, steps)) return result;
  std::optional<ChangeRecord> last;
  if (const int error = read_record(paths.record, last)) {
    refuse(result, Result::Refused, read_failed_message(paths.record, error));
    return result;
  }
  std::string list_file;
  FileState list;
  if (!read_list(result, paths, list_file, list)) return result;
  std::string failed;
  int error = 0;
  ChangeRecord record;
  if (last && last->action == ChangeRecord::Action::Activate &&
      last->state == ChangeRecord::State::Done) {
    // The last activation, undone file by file: each that still holds what
    // it wrote gets back what it held; the .save goes back with its list.
    // Looked at the newest first (the list before its .save).
    std::vector<FileChange> back;
    bool list_left = false;
    const std::vector<FileChange>& files = last->set.files();
    for (auto change = files.rbegin(); change != files.rend(); ++change) {
      if (change->path == paths.record) continue;
      FileState now;
      if ((error = look(change->path, now))) {
        failed = change->path;
        break;
      }
      if (now.holds(change->before)) continue;
      if ((change->path == paths.save && list_left) || fingerprint(now) != change->after_sha256) {
        list_left = list_left || change->path == list_file;
        result.notes.push_back(said(Message::FileLeft, {{"path", change->path}}));
        continue;
      }
      if (change->path == list_file) {
        result.changed = true;
        result.new_list = change->before.content;
      }
      back.push_back({change->path, now, change->before, change->path, ""});
    }
    for (auto change = back.rbegin(); change != back.rend(); ++change) {
      if (change->path != list_file && change->path != paths.save)
        result.notes.push_back(said(Message::EntryEnabled, {{"file", change->path}}));
      result.set.add(*change);
    }
    if (!result.changed) result.new_list = result.old_list.value_or("");
    record = *last;
    record.state = ChangeRecord::State::Undone;
  } else if (last) {
    // Undone already, or itself a restore: nothing more to put back.
    result.new_list = result.old_list.value_or("");
  } else {
    // No record (an activation by an earlier version): the .save becomes the
    // list, and the list the .save.
    FileState save;
    if ((error = look(paths.save, save))) {
      refuse(result, Result::Refused, read_failed_message(paths.save, error));
      return result;
    }
    if (save.kind == FileState::Kind::None) {
      refuse(result, Result::Refused, said(Message::NothingSaved, {{"path", paths.save}}));
      return result;
    }
    if (save.kind != FileState::Kind::Regular) {
      refuse(result, Result::Refused, said(Message::SaveNotAFile, {{"path", paths.save}}));
      return result;
    }
    result.new_list = save.content;
    error = plan_list(result.set, paths, list_file, list, save.content, failed);
    result.changed = result.set.changes(list_file);
    record = {ChangeRecord::Action::Restore, ChangeRecord::State::Done, 0, "", {}};
  }
  if (!error && !result.set.empty()) {
    record.time = static_cast<long long>(std::time(nullptr));
    if (record.action == ChangeRecord::Action::Restore) record.set = result.set;
    error = add_record(result.set, paths, record, failed);
  }
  if (error) {
    refuse_write(result, paths, list_file, failed, error);
    return result;
  }
  apply_and_refresh(
      result, paths, run, {.steps = steps},
      {Message::Restored, Message::RestoredAndRefreshed, Message::RestoredRefreshFailed, ""},
      {ChangeRecord::Action::Restore, ChangeRecord::State::Done, 0, "", {}},
      {{list_file, paths.save}});
  if (steps == Steps::Check && result.status == Result::Ok)
    result.message = said(result.set.empty() ? Message::AlreadyRestored : Message::WillRestore);
  else if (result.status == Result::Ok && result.set.empty())
    result.message = said(Message::AlreadyRestored);
  return result;
}

}  // namespace core
