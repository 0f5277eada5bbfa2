#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/change_set.h"
#include "core/commands.h"
#include "core/entries.h"
#include "core/fd.h"
#include "core/host_paths.h"
#include "core/messages.h"
#include "core/release.h"
#include "core/results.h"
#include "core/sources.h"

namespace core {

/// What one activation (or restore) did.
struct Activation {
  Result status = Result::Ok;  // ok, refused, write-failed or refresh-failed
  Said message;                // in the program's words
  bool changed = false;        // the list differs (was replaced, or would be when checking)
  std::optional<std::string> old_list;  // none: there was none, or it was not read
  std::string new_list;                 // empty when refused
  std::optional<Outcome> refresh;       // none: not run
  /// After a failed refresh: whether what the run changed went back.
  enum class Rollback {
    None,         // not asked for, or nothing to put back
    Done,         // every file the run changed is as it was before
    Failed,       // a file could not be put back
    ListChanged,  // another program rewrote the list meanwhile: left as it is
    FileChanged,  // another program changed another file of the run: left as it is
  };
  Rollback rollback = Rollback::None;
  /// The other enabled entries APT reads (sources.list.d), as found before.
  std::vector<OtherEntry> entries;
  /// What the run has to say beside its message, in the program's words: a
  /// warning for each vendor entry left on, a line for each one turned off,
  /// a run found cut off and undone, a file left as another program changed
  /// it.
  std::vector<Said> notes;
  /// The entry files changed (or, when checking, to change) for them.
  std::vector<EntryFileChange> entry_changes;
  /// Every file the run changed (or, when checking, would change).
  ChangeSet set;
};

/// A rollback's name in the JSON and the audit trail: "none", "done",
/// "failed", "list-changed" or "file-changed".
const char* rollback_name(Activation::Rollback rollback);

/// How far an activation goes.
enum class Steps {
  Check,            // say what would change or fail; write and run nothing
  Write,            // replace the list
  WriteAndRefresh,  // replace the list and refresh the package indexes
};

/// How an activation goes about it.
struct ActivationOptions {
  Steps steps = Steps::WriteAndRefresh;
  /// A refresh that fails puts back every file the run changed.
  bool rollback = false;
  /// The other vendor entries of sources.list.d are turned off.
  bool disable_entries = false;
  /// The OS update is to follow: refused before anything is written while
  /// another vendor entry left on would take the host out of the branch.
  bool then_update = false;
  /// Told each warning as soon as it is known, before any command runs.
  std::function<void(const Said&)> notify = {};
};

/// Activates `choice` on a host whose release was read as `release`:
///  - refused without the OS version file, or with a site mirror's address
///    that could add to the entries; a frozen choice without a branch,
///    on a release that could not be read, or with a branch not offered for
///    the installed release (the window's list) is refused too;
///  - the files it changes are one change set, planned and checked before
///    the first write (and what the refresh needs made ready): the entry
///    files of sources.list.d when their vendor entries are to be turned
///    off, the .save (the previous list) and the list when it differs, and
///    the record of the run, which `restore` undoes; each written atomically
///    and durably; a failure at any of them puts back the ones written;
///  - then the package indexes are refreshed through `run`, whether or not
///    the list changed.
///
/// With `rollback`, a refresh that fails puts back every file the run
/// changed, for hosts that must not be left with a list that does not work;
/// the failure is reported all the same. A file another program changed
/// after the run wrote it is left as it is, and said so.
///
/// The other vendor entries in sources.list.d (the vendor's address or the
/// chosen mirror's) are looked at first: a frozen activation that leaves one
/// on is warned that the update would leave the branch, a stable one of the
/// duplicates; with `disable_entries` they are turned off instead.
///
/// A run found cut off (its record pending) is undone first.
Activation activate(const Choice& choice, const Release& release, const HostPaths& paths,
                    const Runner& run, const ActivationOptions& options = {});

/// Undoes the last activation that changed the host, file by file, as its
/// record says: each file that still holds what it wrote gets back what it
/// held before (the list and its .save together); one another program
/// changed since is left, and said so. Once undone, a restore changes
/// nothing more. On a host without a record (an activation by an earlier
/// version), the .save becomes the list again and the list it replaces the
/// .save. Refused without the OS version file, or with nothing to restore.
/// Then, as far as `steps` go, refreshes the package indexes.
Activation restore(const Release& release, const HostPaths& paths, const Runner& run,
                   Steps steps = Steps::WriteAndRefresh);

}  // namespace core
