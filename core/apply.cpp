#include "core/apply.h"

#include <unistd.h>

#include "core/diff.h"
#include "core/json.h"
#include "core/signals.h"
#include "core/utf8.h"

namespace core {

namespace {

using ApplyStatus = ApplyResult::Status;

// Release files hold bytes; JSON holds valid UTF-8.
std::string text(const std::string& raw) { return displayable_utf8(raw); }

std::optional<std::string> text(const std::optional<std::string>& raw) {
  return displayable_utf8_if_any(raw);
}

std::vector<std::string> texts(const std::vector<Said>& raw) {
  std::vector<std::string> out;
  for (const Said& r : raw) out.push_back(text(r.text));
  return out;
}

std::optional<JsonObject> outcome(const std::optional<Outcome>& outcome) {
  if (!outcome) return std::nullopt;
  const Said note = failure_said(*outcome);
  const char* kind = "not-started";
  switch (outcome->kind) {
    case Outcome::Kind::Exited:
      kind = "exited";
      break;
    case Outcome::Kind::Signalled:
      kind = "signalled";
      break;
    case Outcome::Kind::NotStarted:
      break;
    case Outcome::Kind::TerminalClosed:
      kind = "closed";
      break;
    case Outcome::Kind::Busy:
      kind = "busy";
      break;
    case Outcome::Kind::TimedOut:
      kind = "timed-out";
      break;
    case Outcome::Kind::Interrupted:
      kind = "interrupted";
      break;
  }
  return JsonObject()
      .field("succeeded", outcome->succeeded())
      .field("outcome", kind)
      .field("number", outcome->number)
      .field("note", note.text)
      .field("note_id", key_of(note.id));
}

std::vector<JsonObject> changes_json(const std::vector<EntryFileChange>& changes) {
  std::vector<JsonObject> out;
  for (const EntryFileChange& c : changes)
    out.push_back(JsonObject()
                      .field("file", text(c.file))
                      .field("before", text(c.before))
                      .field("after", text(c.after)));
  return out;
}

}  // namespace

bool update_follows(Face face, Result result) {
  if (result == Result::Ok) return true;
  return face == Face::Window && result == Result::RefreshFailed;
}

ApplyResult operate(const ApplyRequest& request, const FaceOf& face, const HostPaths& paths,
                    const AuditSink& audit, Fd& handle) {
  const HeldSignals held;
  ApplyResult result;
  const bool restoring = request.action == ApplyRequest::Action::Restore;
  const bool updating = request.action == ApplyRequest::Action::Update;
  const auto refused = [&](ApplyStatus status, const Said& message) {
    result.status = status;
    result.message = message;
    result.messages.push_back(message);
    // Who tried to change the host, and why it was refused.
    AuditTrail(face.face, paths, audit)
        .record_refusal(
            request.action == ApplyRequest::Action::Activate ? "activate"
            : restoring                                      ? "restore"
                                                             : "update",
            request.action == ApplyRequest::Action::Activate ? request.choice.audit_name() : "",
            status, message);
    return result;
  };
  if (face.needs_root && ::geteuid() != 0)
    return refused(ApplyStatus::NeedsRoot, said(Message::NeedsRoot));
  // A check changes nothing, so it takes no turn: it may look while another
  // run changes the host, as status does.
  HostTurn turn;
  if (!request.check) {
    turn = face.take_turn(paths.turn, request.bounds.wait);
    if (!turn.held())
      return refused(turn.busy()          ? ApplyStatus::Busy
                     : turn.interrupted() ? ApplyStatus::Interrupted
                                          : ApplyStatus::WriteFailed,
                     turn.refusal());
  }
  const Release before = request.release ? *request.release : read_release(paths, handle);
  result.version_before = result.version_after = before.version;
  result.build_before = result.build_after = before.build;
  if (before.error && !request.release) {
    result.warnings.push_back(before.read_failure());
    if (face.warn) face.warn(result.warnings.back());
  }

  const auto run_update = [&] {
    AuditTrail updating_trail(face.face, paths, audit);
    const Update after = update(paths, face.runner, handle);
    updating_trail.record_update(after, before);
    result.update = after.outcome;
    result.version_after = after.release.version;
    result.build_after = after.release.build;
    result.release_after = after.release;
    if (after.release.error) result.warnings.push_back(after.release.read_failure());
    if (!after.outcome.succeeded()) result.status = ApplyStatus::UpdateFailed;
    result.messages.push_back(after.message);
  };
  if (updating) {
    // The release as the window shows it: no update takes a host that is
    // not on 1.8 anywhere.
    if (!before.present || before.not_one_eight()) {
      AuditTrail(face.face, paths, audit)
          .record_refusal("update", "", ApplyStatus::Refused, said(Message::NoOs));
      result.status = ApplyStatus::Refused;
      result.message = said(Message::NoOs);
      result.messages.push_back(result.message);
      return result;
    }
    run_update();
    result.message = result.messages.back();
    return result;
  }

  const Steps steps = request.check     ? Steps::Check
                      : request.refresh ? Steps::WriteAndRefresh
                                        : Steps::Write;
  std::optional<AuditTrail> trail;
  if (!request.check) trail.emplace(face.face, paths, audit);
  const Activation activation = restoring ? restore(before, paths, face.runner, steps)
                                          : activate(request.choice, before, paths, face.runner,
                                                     {.steps = steps,
                                                      .rollback = request.rollback,
                                                      .disable_entries = request.disable_entries,
                                                      .then_update = request.update,
                                                      .notify = face.warn});
  if (trail && restoring) trail->record_restore(activation);
  if (trail && !restoring) trail->record_activation(request.choice, activation);
  result.status = status_of(activation.status);
  result.messages.push_back(activation.message);
  result.changed = activation.changed;
  result.old_list = activation.old_list;
  result.new_list = activation.new_list;
  result.refresh = activation.refresh;
  result.rollback = activation.rollback;
  result.entries = activation.entries;
  result.entry_changes = activation.entry_changes;
  if (activation.rollback == Activation::Rollback::None &&
      (request.check || result.status == ApplyStatus::Ok ||
       result.status == ApplyStatus::RefreshFailed))
    for (const FileChange& change : activation.set.files())
      if (change.path != paths.record && change.path != paths.pending)
        result.files.push_back(change);
  result.warnings.insert(result.warnings.end(), activation.notes.begin(), activation.notes.end());

  if (request.update && !request.check && !held_signal() &&
      update_follows(face.face, result.status))
    run_update();
  result.message = result.messages.back();
  return result;
}

ApplyResult apply(const ApplyRequest& request, const Runner& run, const HostPaths& paths,
                  const AuditSink& audit, const Waiting& waiting,
                  const std::function<void(const Said&)>& warn) {
  const Waiting tell = waiting ? waiting : [](const std::string&) {};
  const FaceOf face{Face::Apply,
                    [&tell](const std::string& path, std::chrono::seconds wait) {
                      return HostTurn(path, wait, tell);
                    },
                    run, warn, true};
  Fd handle;
  return operate(request, face, paths, audit, handle);
}

std::vector<Said> report_lines(const ApplyRequest& request, const ApplyResult& result) {
  std::vector<Said> lines = result.messages;
  const bool wrote = result.status == ApplyStatus::Ok ||
                     result.status == ApplyStatus::RefreshFailed ||
                     result.status == ApplyStatus::UpdateFailed;
  if (request.action == ApplyRequest::Action::Activate && !request.check && wrote &&
      !result.changed && result.entry_changes.empty() && !lines.empty())
    lines.insert(lines.begin() + 1, said(Message::NothingChanged));
  return lines;
}

std::string diff_text(const ApplyResult& result) {
  std::string out;
  for (const FileChange& change : result.files)
    out += unified_diff(change.path, change.before, change.after);
  return out;
}

std::string to_json(const ApplyRequest& request, const ApplyResult& result, bool diff) {
  const bool activating = request.action == ApplyRequest::Action::Activate;
  const bool frozen = activating && request.choice.subtree == Subtree::Frozen;
  std::optional<std::string> mirror;
  if (activating && request.choice.mirror) mirror = text(shown_mirror(*request.choice.mirror));
  return JsonObject()
      .field("action", activating                                        ? "activate"
                       : request.action == ApplyRequest::Action::Restore ? "restore"
                                                                         : "update")
      .field("subtree", only_if(activating, frozen ? "frozen" : "stable"))
      .field("branch", only_if(frozen, text(request.choice.branch)))
      .field("mirror", mirror)
      .field("check", request.check)
      .field("status", status_name(result.status))
      .field("message", text(result.message.text))
      .field("message_id", key_of(result.message.id))
      .field("messages", texts(result.messages))
      .field("message_ids", keys_of(result.messages))
      .field("warnings", texts(result.warnings))
      .field("warning_ids", keys_of(result.warnings))
      .field("changed", result.changed)
      .field("rolled_back", result.rollback == Activation::Rollback::Done)
      .field("rollback", rollback_name(result.rollback))
      .field("old_list", text(result.old_list))
      .field("new_list", only_if(!result.new_list.empty(), text(result.new_list)))
      .field("version_before", text(result.version_before))
      .field("build_before", text(result.build_before))
      .field("version_after", text(result.version_after))
      .field("build_after", text(result.build_after))
      .field("refresh", outcome(result.refresh))
      .field("update", outcome(result.update))
      .field("other_vendor_entries", entries_json(result.entries, true))
      .field("other_repositories", entries_json(result.entries, false))
      .field("entry_changes", changes_json(result.entry_changes))
      .field("diff", only_if(diff, text(diff_text(result))))
      .str();
}

}  // namespace core
