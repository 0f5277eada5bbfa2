#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/activation.h"
#include "core/audit.h"
#include "core/face.h"
#include "core/locks.h"
#include "core/results.h"
#include "core/update.h"

namespace core {

/// What a face asks of the host: an activation (then the update, when
/// asked), a restore, or the update alone (the window's second button).
struct ApplyRequest {
  enum class Action { Activate, Restore, Update };
  Action action = Action::Activate;
  Choice choice;                 // what to activate
  bool rollback = false;         // put the old list back when the refresh after a switch fails
  bool refresh = false;          // refresh the package indexes afterwards
  bool update = false;           // run the OS updater afterwards (not after a failed refresh)
  bool check = false;            // say what would change, change and run nothing
  bool disable_entries = false;  // turn the other vendor entries of sources.list.d off
  Bounds bounds;  // how long to wait for the host's turn and the locks, and to refresh
  /// The release as the face read it (the window, at start, and as its
  /// labels show it after an update); none: read in the host's turn.
  std::optional<Release> release = std::nullopt;
};

struct ApplyResult {
  Result status = Result::Ok;
  Said message;                // the last of `messages`: how it ended
  std::vector<Said> messages;  // each step's, in the order the window shows them
  // Release files that could not be read, then the other vendor entries'
  // notes (left on, turned off or on again).
  std::vector<Said> warnings;
  bool changed = false;
  std::optional<std::string> old_list;
  std::string new_list;
  std::optional<std::string> version_before, build_before, version_after, build_after;
  std::optional<Outcome> refresh, update;  // none: not run
  Activation::Rollback rollback = Activation::Rollback::None;
  std::vector<OtherEntry> entries;             // the other entries of sources.list.d
  std::vector<EntryFileChange> entry_changes;  // what was (or would be) changed in them
  std::optional<Release> release_after;        // read again after an update
  /// Every file the run changed and kept (or, when checking, would change),
  /// the program's own record of it aside; none after a rollback.
  std::vector<FileChange> files;
};

/// Whether `face` goes on to the OS update after an activation that ended
/// with `result`. The window offers the update after any activation it
/// completed, even one whose refresh failed: the user has read the failure
/// and decides. korvinet-apply decides alone, so it updates only after an
/// activation that fully worked. Neither updates after a refused activation
/// or a list that could not be replaced.
bool update_follows(Face face, Result result);

/// How a face waits for the host's turn and runs its commands: the window
/// with itself kept alive and a note beside it, and in the terminal;
/// korvinet-apply on standard error, and directly.
struct FaceOf {
  Face face = Face::Apply;
  std::function<HostTurn(const std::string& path, std::chrono::seconds wait)> take_turn;
  Runner runner;
  /// Told each warning as soon as it is known, before any command's output
  /// (korvinet-apply's standard error); none: all come with the result.
  std::function<void(const Said&)> warn = {};
  /// The face changes the host only as root (korvinet-apply; the window is
  /// started with the rights it needs).
  bool needs_root = false;
};

/// The one operation both faces run: in the host's turn (not for a check,
/// which only looks), read the release (unless the face has), open the audit
/// trail, activate or restore, record; then the update when it is asked and
/// follows (update_follows), recorded too; or the update alone. Held signals
/// (HeldSignals) end it as the waits and the refresh allow, undone as asked,
/// its audit line written. A run refused before anything (the turn held past
/// the wait, a signal) leaves its audit line all the same. `handle` is used
/// in turn for every read of the release files.
ApplyResult operate(const ApplyRequest& request, const FaceOf& face, const HostPaths& paths,
                    const AuditSink& audit, Fd& handle);

/// korvinet-apply's face of operate(): each command run through `run`; while
/// another run holds the host, it waits up to `request.bounds.wait`, telling
/// `waiting`; past that, Busy, and nothing is done.
ApplyResult apply(const ApplyRequest& request, const Runner& run, const HostPaths& paths,
                  const AuditSink& audit, const Waiting& waiting = {},
                  const std::function<void(const Said&)>& warn = {});

}  // namespace core
