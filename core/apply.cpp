/*
 * Carries one request from a face through to an ApplyResult. Control passes the gates in a fixed
 * order: signals are held, root is checked, the host's turn is taken, the release is read, and
 * only then does the activation, restore or update run. A refusal at a gate returns early, with
 * its own audit line. Each step adds its message to the result, and the last message becomes the
 * final one. The Apply face enters through a thin wrapper that supplies the turn, the runner and
 * the root requirement.
 */
#include "core/apply.h"

#include <unistd.h>

#include "core/signals.h"

namespace core {

// RefreshFailed gives true for the window and false for Face::Apply; any other failure gives false
// for either.
bool update_follows(Face face, Result result) {
  if (result == Result::Ok) return true;
  return face == Face::Window && result == Result::RefreshFailed;
}

ApplyResult operate(const ApplyRequest& request, const FaceOf& face, const HostPaths& paths,
                    const AuditSink& audit, Fd& handle) {
  // Declared first so that it is destroyed last: signals are still held while the trail and the
  // turn are torn down.
  const HeldSignals held;
  ApplyResult result;
  const bool restoring = request.action == ApplyRequest::Action::Restore;
  const bool updating = request.action == ApplyRequest::Action::Update;
  // Ends a run that has touched nothing. The trail is made here, at the moment of refusal, so its
  // before and after both describe the untouched list. A restore or update passes an empty choice,
  // which leaves the "chosen" field out of the line.
  const auto refused = [&](Result status, const Said& message) {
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
    return refused(Result::NeedsRoot, said(Message::NeedsRoot));
  // A check changes nothing, so it takes no turn: it may look while another
  // run changes the host, as status does.
  HostTurn turn;
  if (!request.check) {
    // The turn lives until operate returns, so an activation and the update after it share one
    // turn.
    turn = face.take_turn(paths.turn, request.bounds.wait);
    if (!turn.held())
      return refused(turn.busy()          ? Result::Busy
                     : turn.interrupted() ? Result::Interrupted
                                          : Result::WriteFailed,
                     turn.refusal());
  }
  // Read after the turn is taken, so that another run cannot change the release between the
  // reading and the work.
  const Release before = request.release ? *request.release : read_release(paths, handle);
  result.version_before = result.version_after = before.version;
  result.build_before = result.build_after = before.build;
  if (before.error && !request.release) {
    result.warnings.push_back(before.read_failure());
    // An empty std::function throws when called, hence the test.
    if (face.warn) face.warn(result.warnings.back());
  }

  // A failed update overrides the status, but a successful one leaves it alone: after
  // RefreshFailed in the window, a good update still ends as RefreshFailed.
  const auto run_update = [&] {
    // Must come before update(), because the constructor reads the list as it was.
    AuditTrail updating_trail(face.face, paths, audit);
    const Update after = update(paths, face.runner, handle);
    updating_trail.record_update(after, before);
    result.update = after.outcome;
    result.version_after = after.release.version;
    result.build_after = after.release.build;
    result.release_after = after.release;
    if (after.release.error) result.warnings.push_back(after.release.read_failure());
    if (!after.outcome.succeeded()) result.status = Result::UpdateFailed;
    result.messages.push_back(after.message);
  };
  if (updating) {
    // The release as the window shows it: no update takes a host that is
    // not on 1.8 anywhere.
    if (!before.present || before.not_one_eight()) {
      AuditTrail(face.face, paths, audit)
          .record_refusal("update", "", Result::Refused, said(Message::NoOs));
      result.status = Result::Refused;
      result.message = said(Message::NoOs);
      result.messages.push_back(result.message);
      return result;
    }
    run_update();
    result.message = result.messages.back();
    return result;
  }

  // Check wins over refresh: with both set, the steps are Steps::Check.
  const Steps steps = request.check     ? Steps::Check
                      : request.refresh ? Steps::WriteAndRefresh
                                        : Steps::Write;
  // Stays empty for a check, which therefore leaves no audit line here; otherwise it is filled
  // before the list can change.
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
  result.status = activation.status;
  result.messages.push_back(activation.message);
  result.changed = activation.changed;
  result.old_list = activation.old_list;
  result.new_list = activation.new_list;
  result.refresh = activation.refresh;
  result.rollback = activation.rollback;
  result.entries = activation.entries;
  result.entry_changes = activation.entry_changes;
  // After a rollback the files hold their old content again, so none is listed.
  if (activation.rollback == Activation::Rollback::None &&
      (request.check || result.status == Result::Ok || result.status == Result::RefreshFailed))
    for (const FileChange& change : activation.set.files())
      if (change.path != paths.record && change.path != paths.pending)
        result.files.push_back(change);
  result.warnings.insert(result.warnings.end(), activation.notes.begin(), activation.notes.end());

  // A signal that arrived during the activation stops the update from starting. The activation is
  // already recorded by now, and the update writes a second audit line.
  if (request.update && !request.check && !held_signal() &&
      update_follows(face.face, result.status))
    run_update();
  result.message = result.messages.back();
  return result;
}

ApplyResult apply(const ApplyRequest& request, const Runner& run, const HostPaths& paths,
                  const AuditSink& audit, const Waiting& waiting,
                  const std::function<void(const Said&)>& warn) {
  // An empty callback is replaced by one that does nothing, so HostTurn gets something callable.
  const Waiting tell = waiting ? waiting : [](const std::string&) {};
  const FaceOf face{Face::Apply,
                    [&tell](const std::string& path, std::chrono::seconds wait) {
                      return HostTurn(path, wait, tell);
                    },
                    run, warn, true};
  Fd handle;
  return operate(request, face, paths, audit, handle);
}

}  // namespace core
