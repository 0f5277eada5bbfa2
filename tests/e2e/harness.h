#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/commands.h"
#include "support/fixtures.h"

namespace e2e {

/// One line the probe module wrote: its kind and its fields.
struct Event {
  std::string kind;
  std::map<std::string, std::string> fields;

  const std::string& operator[](const std::string& key) const;
  long long number(const std::string& key) const;
};

struct RunOptions {
  std::vector<std::string> simhost;  // options for the simulated host
  std::string actions;               // the probe's steps
  int dpi = 96;
  bool display = true;  // false: no X display at all
  // e.g. setpriv ... put before korvinet; "{state}" in it stands for the
  // state directory, the one directory the simulated host shares
  std::vector<std::string> wrapper;
  int timeout_seconds = 20;
  // The real apt and astra-update against the local copy of the vendor's
  // repositories, instead of the stand-ins that only log their calls.
  bool real_apt = false;
  // Another program of the project instead of the window (korvinet-apply),
  // with its arguments.
  std::string program;
  std::vector<std::string> args;
};

struct RunResult {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::vector<Event> events;
  std::string output;     // the program's standard output
  std::string errors;     // the program's standard error
  std::string state_dir;  // simhost's state: commands.log and after/, removed with the result
  std::shared_ptr<testing_support::TempDir> state;  // owns state_dir

  std::vector<Event> of_kind(const std::string& kind) const;
  std::vector<Event> dialogs() const { return of_kind("dialog"); }
  /// The text of each message box, in order.
  std::vector<std::string> dialog_texts() const;
  /// The widget named `name` in the last dump.
  Event widget(const std::string& name) const;
  /// The widget as it was in dump number `index` (0-based).
  Event widget(const std::string& name, size_t dump) const;
  Event window() const;
  /// Every command the stand-ins ran, one per line as called, with the
  /// program's private channel directory shown as /tmp/korvinet-XXXXXX.
  std::vector<std::string> commands() const;
  /// The channel directories named in the commands, as they were.
  std::vector<std::string> channels() const;
  /// Whether `path` was still in the simulated host's /tmp when the program
  /// had ended.
  bool left_in_tmp(const std::string& path) const;
  /// When each run of the stand-in `name` ended (ms since the epoch).
  std::vector<long long> ends(const std::string& name) const;
  /// A file as simhost left it after the run (sources.list, build_version...).
  std::string after(const std::string& name) const;
  bool has_after(const std::string& name) const;
  /// A file the simulated host left in its state directory, first line only.
  std::string after_state(const std::string& name) const;
  /// The program's lines in the simulated host's system log, each from its
  /// first field (the action) on.
  std::vector<std::string> audit() const;
  /// A report of everything, for failure messages.
  std::string transcript() const;
};

/// Runs the real korvinet (or `options.program`) in the simulated host under
/// an X server of `dpi`.
RunResult run_korvinet(const RunOptions& options);

/// What the terminal receives for any command: the program's script, with the
/// channel directory shown as /tmp/korvinet-XXXXXX, as RunResult::commands()
/// shows it. The command itself shows in the stand-in's own line after it.
inline const std::string kTerminalCall =
    std::string(core::kTerminalPrefix) + "/tmp/korvinet-XXXXXX/run";

/// The simulated host's facts (tools/testbed/host.facts): its release, its build,
/// and the build an update to a frozen branch installs.
inline const std::string kRelease = testing_support::host_fact("release");
inline const std::string kBuild = testing_support::host_fact("build");
inline std::string branch_build(const std::string& branch) {
  return branch + "." + testing_support::host_fact("frozen_suffix");
}
/// A file of sources.list.d left from an earlier setup: one entry of the
/// vendor's stable subtree (tests/fixtures/old-stable.list).
inline const std::string kLeftover = "/etc/apt/sources.list.d/old-stable.list";
inline const std::string kLeftoverFile = testing_support::fixture("old-stable.list");
/// A command in the host that prints APT's candidate for the build package.
inline const std::string kCandidate = "apt-cache policy astra-build | sed -n 's/^ *Candidate: //p'";

/// The combo box's items on a host of `release`: "|" before each branch offered.
std::string offered_items(const std::string& release);

/// The outcomes most tests look for, in the program's words.
inline const std::string kStableDone =
    testing_support::message("activated-and-refreshed", {{"subtree", "stable"}});
inline const std::string kFrozenDone =
    testing_support::message("activated-and-refreshed", {{"subtree", "frozen"}});
inline const std::string kNoBranch = testing_support::message("no-branch");
inline const std::string kUpdateDone = testing_support::message("update-done");

/// Whether `text` holds `line` as one of its lines.
inline bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

/// Simulated-host options: another program that holds `lock` for `seconds`
/// under the name `program` from before the run on (tools/testbed/hold-lock; its pid
/// in STATE/holder.pid).
std::vector<std::string> lock_held(const std::string& lock, int seconds,
                                   const std::string& program);

/// The same, until the run has said that it waits for `lock` (its standard
/// error, STATE/stderr, names it), however long the run took to get there.
std::vector<std::string> lock_held_until_waited_for(const std::string& lock,
                                                    const std::string& program);

/// Simulated-host options: a mirror at stalled.example.org that takes
/// connections and stalls as `kind` says (tools/testbed/stalled-mirror); afterwards,
/// what of APT is still running, in after/after.out ("none").
std::vector<std::string> stalled_mirror(const std::string& kind);

/// The whole text of the error dialog for `message`.
std::string error_dialog_text(const std::string& message);

}  // namespace e2e
