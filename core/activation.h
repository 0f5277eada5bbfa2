#pragma once

#include <optional>
#include <string>
#include <vector>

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
};

/// Reads a source list (or its .save) into `list`, left empty when there is
/// none: 0 then too, else the error of a list that is there but cannot be read.
int read_list(const std::string& path, std::optional<std::string>& list);

/// "Ошибка! Не удалось прочитать PATH: TEXT", TEXT the file-error text.
std::string read_failed_message(const std::string& path, int error);

/// The release files as read at start, or again after an update: the OS
/// version first, then the build version, stopping at the first that cannot
/// be read (as the window's labels are filled).
struct Release {
  bool present = false;  // the OS version file is there: the host is one we serve
  std::optional<std::string> version, build;
  std::string failed_path;  // the file whose read failed, with its error number
  int error = 0;

  bool read() const { return present && error == 0; }
  /// The frozen branches a host on this release can pin to: none unless both
  /// files were read, as the window then offers none.
  std::vector<std::string> offered() const;
  /// The read error in the program's words; empty when there was none.
  std::string read_failure() const;
};

/// Reads the release files through `handle`, which is closed again after
/// each. The build version is not read when the OS version file is missing.
Release read_release(const HostPaths& paths, Fd& handle);

/// Which repositories the user chose.
struct Choice {
  Subtree subtree = Subtree::Stable;
  std::string branch;  // frozen only; empty when none was given
  // A site mirror's address in place of the vendor's; none: the vendor's.
  std::optional<std::string> mirror = std::nullopt;

  /// The address the entries start with.
  std::string_view base() const { return mirror ? std::string_view(*mirror) : VendorRepositoryUrl; }
};

/// What one activation (or restore) did.
struct Activation {
  enum class Status { Ok, Refused, WriteFailed, RefreshFailed };
  Status status = Status::Ok;
  std::string message;   // in the program's words
  bool changed = false;  // the list differs (was replaced, or would be when checking)
  std::optional<std::string> old_list;  // none: there was none, or it was not read
  std::string new_list;                 // empty when refused
  std::optional<Outcome> refresh;       // none: not run
  /// After a failed refresh: whether the old list went back.
  enum class Rollback {
    None,         // not asked for, or nothing to put back
    Done,         // the old list and the .save are as they were before
    Failed,       // they could not be put back
    ListChanged,  // another program rewrote the list meanwhile: left as it is
  };
  Rollback rollback = Rollback::None;
  /// The other enabled entries APT reads (sources.list.d), as found before.
  std::vector<OtherEntry> entries;
  /// What they mean for the activation, in the program's words: a warning
  /// for each vendor entry left on, or a line for each one turned off (or
  /// back on, for a restore).
  std::vector<std::string> notes;
  /// The files changed (or, when checking, to change) for them.
  std::vector<EntryFileChange> entry_changes;
};

/// A rollback's name in the JSON and the audit trail: "none", "done",
/// "failed" or "list-changed".
const char* rollback_name(Activation::Rollback rollback);

/// How far an activation goes.
enum class Steps {
  Check,            // say what would change or fail; write and run nothing
  Write,            // replace the list
  WriteAndRefresh,  // replace the list and refresh the package indexes
};

/// Activates `choice` on a host whose release was read as `release`:
///  - refused without the OS version file, or with a site mirror's address
///    that could add to the entries; a frozen choice without a branch,
///    on a release that could not be read, or with a branch not offered for
///    the installed release (the window's list) is refused too;
///  - the list is replaced (atomically, the previous one kept as the .save)
///    only when it differs: an unchanged list and its .save are left alone;
///  - then the package indexes are refreshed through `run`, whether or not
///    the list changed.
///
/// With `rollback`, a refresh that fails after the list was switched puts the
/// old list back (the same safe way), for hosts that must not be left with a
/// list that does not work; the failure is reported all the same. Only what
/// this run wrote is undone, and all of it: the list goes back only while it
/// is still the one this run wrote, and the .save becomes again what it was
/// before the run (or goes, when there was none).
///
/// The other vendor entries in sources.list.d (the vendor's address or the
/// chosen mirror's) are looked at first: a frozen activation that leaves one
/// on is warned that the update would leave the branch, a stable one of the
/// duplicates; with `disable_entries` they are turned off instead, the same
/// safe way as the list, before it (and on again by a rollback).
Activation activate(const Choice& choice, const Release& release, const HostPaths& paths,
                    const Runner& run, Steps steps = Steps::WriteAndRefresh, bool rollback = false,
                    bool disable_entries = false);

/// Undoes the last activation that changed the list: the .save becomes the
/// list again, replaced the same safe way (the list it replaces becomes the
/// .save, so a restore can be undone too). Refused without the OS version
/// file or without a .save. The entries of sources.list.d an activation
/// turned off are turned on again. Then, as far as `steps` go, refreshes
/// the package indexes.
Activation restore(const Release& release, const HostPaths& paths, const Runner& run,
                   Steps steps = Steps::WriteAndRefresh);

/// What one OS update did.
struct Update {
  Outcome outcome;
  Release release;      // read again afterwards
  std::string message;  // done, or the failure, in the program's words
};

/// Which face of the program is at work.
enum class Face { Window, Apply };

/// Whether `face` goes on to the OS update after an activation that ended
/// with `status`. The window offers the update after any activation it
/// completed, even one whose refresh failed: the user has read the failure
/// and decides. korvinet-apply decides alone, so it updates only after an
/// activation that fully worked. Neither updates after a refused activation
/// or a list that could not be replaced.
bool update_follows(Face face, Activation::Status status);

/// Runs the OS updater through `run`, then reads the release files again
/// through `handle` (a missing one is then a read error).
Update update(const HostPaths& paths, const Runner& run, Fd& handle);

}  // namespace core
