#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/activation.h"
#include "core/audit.h"
#include "core/locks.h"
#include "core/results.h"

namespace core {

/// What korvinet-apply is asked to do: the window's activation (and update)
/// without the window.
struct ApplyRequest {
  enum class Action { Activate, Restore };
  Action action = Action::Activate;
  Choice choice;                 // what to activate
  bool rollback = false;         // put the old list back when the refresh after a switch fails
  bool refresh = false;          // refresh the package indexes afterwards
  bool update = false;           // run the OS updater afterwards (not after a failed refresh)
  bool check = false;            // say what would change, change and run nothing
  bool disable_entries = false;  // turn the other vendor entries of sources.list.d off
  Bounds bounds;  // how long to wait for the host's turn and the locks, and to refresh
};

struct ApplyResult {
  using Status = Result;
  Status status = Status::Ok;
  std::string message;                // the last of `messages`: how it ended
  std::vector<std::string> messages;  // each step's, in the order the window shows them
  // Release files that could not be read, then the other vendor entries'
  // notes (left on, turned off or on again).
  std::vector<std::string> warnings;
  bool changed = false;
  std::optional<std::string> old_list;
  std::string new_list;
  std::optional<std::string> version_before, build_before, version_after, build_after;
  std::optional<Outcome> refresh, update;  // none: not run
  Activation::Rollback rollback = Activation::Rollback::None;
  std::vector<OtherEntry> entries;             // the other entries of sources.list.d
  std::vector<EntryFileChange> entry_changes;  // what was (or would be) changed in them
};

/// The activation of `request.choice` (or the restore of the .save), then the
/// update when asked, as the window does them, each command run through
/// `run`. Each activation, restore and update (not a check) leaves its line
/// in `audit`. All of it (not a check) in the host's turn: while another
/// run holds it, waits up to `request.bounds.wait`, telling `waiting`; past
/// that, Busy, and nothing is done.
ApplyResult apply(const ApplyRequest& request, const Runner& run, const HostPaths& paths,
                  const AuditSink& audit, const Waiting& waiting = {});

/// One JSON object for the request and its result.
std::string to_json(const ApplyRequest& request, const ApplyResult& result);

}  // namespace core
