#include "core/apply.h"

#include "core/json.h"
#include "core/utf8.h"

namespace core {

namespace {

using ApplyStatus = ApplyResult::Status;

// Release files hold bytes; JSON holds valid UTF-8.
std::string text(const std::string& raw) { return displayable_utf8(raw); }

std::optional<std::string> text(const std::optional<std::string>& raw) {
  return displayable_utf8_if_any(raw);
}

std::vector<std::string> texts(const std::vector<std::string>& raw) {
  std::vector<std::string> out;
  for (const std::string& r : raw) out.push_back(text(r));
  return out;
}

std::optional<JsonObject> outcome(const std::optional<Outcome>& outcome) {
  if (!outcome) return std::nullopt;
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
  }
  return JsonObject()
      .field("succeeded", outcome->succeeded())
      .field("outcome", kind)
      .field("number", outcome->number)
      .field("note", failure_note(*outcome));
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

ApplyResult apply(const ApplyRequest& request, const Runner& run, const HostPaths& paths,
                  const AuditSink& audit, const Waiting& waiting) {
  ApplyResult result;
  // A check changes nothing, so it takes no turn: it may look while another
  // run changes the host, as status does.
  HostTurn turn;
  if (!request.check) {
    turn = HostTurn(
        paths.turn, request.bounds.wait, waiting ? waiting : [](const std::string&) {});
    if (!turn.held()) {
      result.status = turn.busy() ? ApplyStatus::Busy : ApplyStatus::WriteFailed;
      result.message = turn.refusal();
      result.messages.push_back(result.message);
      return result;
    }
  }
  Fd handle;
  const Release before = read_release(paths, handle);
  result.version_before = result.version_after = before.version;
  result.build_before = result.build_after = before.build;
  if (before.error) result.warnings.push_back(before.read_failure());

  const Steps steps = request.check     ? Steps::Check
                      : request.refresh ? Steps::WriteAndRefresh
                                        : Steps::Write;
  const bool restoring = request.action == ApplyRequest::Action::Restore;
  std::optional<AuditTrail> trail;
  if (!request.check) trail.emplace(Face::Apply, paths, audit);
  const Activation activation = restoring ? restore(before, paths, run, steps)
                                          : activate(request.choice, before, paths, run, steps,
                                                     request.rollback, request.disable_entries);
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
  result.warnings.insert(result.warnings.end(), activation.notes.begin(), activation.notes.end());

  if (request.update && !request.check && update_follows(Face::Apply, activation.status)) {
    AuditTrail updating(Face::Apply, paths, audit);
    const Update after = update(paths, run, handle);
    updating.record_update(after, before);
    result.update = after.outcome;
    result.version_after = after.release.version;
    result.build_after = after.release.build;
    if (after.release.error) result.warnings.push_back(after.release.read_failure());
    if (!after.outcome.succeeded()) result.status = ApplyStatus::UpdateFailed;
    result.messages.push_back(after.message);
  }
  result.message = result.messages.back();
  return result;
}

std::string to_json(const ApplyRequest& request, const ApplyResult& result) {
  const bool restoring = request.action == ApplyRequest::Action::Restore;
  const bool frozen = !restoring && request.choice.subtree == Subtree::Frozen;
  std::optional<std::string> mirror;
  if (!restoring && request.choice.mirror) mirror = text(shown_mirror(*request.choice.mirror));
  return JsonObject()
      .field("action", restoring ? "restore" : "activate")
      .field("subtree", only_if(!restoring, frozen ? "frozen" : "stable"))
      .field("branch", only_if(frozen, text(request.choice.branch)))
      .field("mirror", mirror)
      .field("check", request.check)
      .field("status", status_name(result.status))
      .field("message", text(result.message))
      .field("messages", texts(result.messages))
      .field("warnings", texts(result.warnings))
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
      .str();
}

}  // namespace core
