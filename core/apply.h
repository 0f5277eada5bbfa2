#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/sources.h"
#include "core/terminal.h"

namespace core {

/// What korvinet-apply is asked to do: the window's activation (and update)
/// without the window.
struct ApplyRequest {
  Subtree subtree = Subtree::Stable;
  std::string branch;    // frozen only
  bool refresh = false;  // run the index refresh afterwards
  bool update = false;   // run the OS updater afterwards
  bool check = false;    // say what would change, change and run nothing
};

/// The files it reads and writes (the OS's own, except in tests).
struct ApplyPaths {
  std::string version = "/etc/astra_version";
  std::string build = "/etc/astra/build_version";
  std::string list = kSourcesListPath;
  std::string save = kSourcesSavePath;
};

struct ApplyResult {
  enum class Status { Ok, Refused, WriteFailed, RefreshFailed, UpdateFailed };
  Status status = Status::Ok;
  std::string message;                  // in the program's words
  bool changed = false;                 // the list differs (was replaced, or would be under check)
  std::optional<std::string> old_list;  // none: there was no list
  std::string new_list;
  std::optional<std::string> version_before, build_before, version_after, build_after;
  std::optional<Outcome> refresh, update;  // none: not run
};

/// Does the activation as the window does, with the same rules: no OS version
/// file refuses; a frozen branch must be one the window offers for the
/// installed release; an unchanged list is not rewritten. The commands run
/// without a terminal, their output on standard error.
ApplyResult apply(const ApplyRequest& request, const ApplyPaths& paths = {});

/// The exit status for a result: 0, or 3 refused, 4 write failed, 5 refresh
/// failed, 6 update failed (2 is a usage error).
int exit_status(ApplyResult::Status status);

/// One JSON object for the request and its result.
std::string to_json(const ApplyRequest& request, const ApplyResult& result);

/// Runs a command of constant words (split at spaces, found on PATH) without
/// a shell or a terminal, its output sent to standard error, and waits for it.
Outcome run_words(std::string_view words);

}  // namespace core
