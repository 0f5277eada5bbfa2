#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/change_set.h"
#include "core/commands.h"
#include "core/entries.h"
#include "core/fd.h"
#include "core/messages.h"
#include "core/sources.h"

namespace core {

/// The host's files the activation reads and writes: the OS's own, except in
/// tests.
struct HostPaths {
  std::string version = "/etc/astra_version";
  std::string build = "/etc/astra/build_version";
  std::string list = "/etc/apt/sources.list";
  std::string save = "/etc/apt/sources.list.save";
  /// The other source files APT reads.
  std::string parts = "/etc/apt/sources.list.d";
  /// The lock that lets one change of the host through at a time (HostTurn):
  /// root's own, on local storage (/run is a tmpfs), gone at reboot.
  std::string turn = "/run/korvinet.lock";
  /// The locks APT's refresh and dpkg (under the updater) take.
  std::string apt_lists_lock = "/var/lib/apt/lists/lock";
  std::string dpkg_lock = "/var/lib/dpkg/lock-frontend";
  /// What the last run that changed the host changed (ChangeRecord), for
  /// restore; and the record of a run while it writes, found afterwards only
  /// when that run was cut off. Root's own, kept across reboots.
  std::string record = "/var/lib/korvinet/last-change";
  std::string pending = "/var/lib/korvinet/run-in-progress";
};

/// Reads a source list (or its .save) into `list`, left empty when there is
/// none: 0 then too, else the error of a list that is there but cannot be
/// read (a directory or a device at its place among them).
int read_list(const std::string& path, std::optional<std::string>& list);

/// "Ошибка! Не удалось прочитать PATH: TEXT", TEXT the file-error text.
Said read_failed_message(const std::string& path, int error);

/// The release files as read at start, or again after an update: the OS
/// version first, then the build version, stopping at the first that cannot
/// be read (as the window's labels are filled).
struct Release {
  bool present = false;  // the OS version file is there: the host is one we serve
  std::optional<std::string> version, build;
  std::string failed_path;  // the file whose read failed, with its error number
  int error = 0;

  bool read() const { return present && error == 0; }
  /// Whether the OS version, as read, is not a 1.8 release ("1.8" or
  /// "1.8.N", white space around it aside): a host the program must not take
  /// to 1.8's repositories, which the vendor moves across releases only with
  /// its own migration. False when the version could not be read.
  bool not_one_eight() const;
  /// The frozen branches a host on this release can pin to: none unless both
  /// files were read, as the window then offers none.
  std::vector<std::string> offered() const;
  /// The read error in the program's words; empty when there was none.
  Said read_failure() const;
};

/// Reads the release files through `handle`, which is closed again after
/// each. The build version is not read when the OS version file is missing.
Release read_release(const HostPaths& paths, Fd& handle);

/// What one activation (or restore) did.
struct Activation {
  enum class Status { Ok, Refused, WriteFailed, RefreshFailed };
  Status status = Status::Ok;
  Said message;          // in the program's words
  bool changed = false;  // the list differs (was replaced, or would be when checking)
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

/// What one OS update did.
struct Update {
  Outcome outcome;
  Release release;  // read again afterwards
  Said message;     // done, or the failure, in the program's words
};

/// Which face of the program is at work.
enum class Face { Window, Apply };

/// Runs the OS updater through `run`, then reads the release files again
/// through `handle` (a missing one is then a read error).
Update update(const HostPaths& paths, const Runner& run, Fd& handle);

}  // namespace core
