#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace core {

/// How a run ended, as korvinet-apply's exit status, its JSON and the audit
/// trail name it.
enum class Result {
  Ok,
  Refused,
  WriteFailed,
  RefreshFailed,
  UpdateFailed,
  Busy,
  Interrupted,
  NeedsRoot,
};

/// A result's name: "ok", "refused", "write-failed", "refresh-failed",
/// "update-failed", "busy", "interrupted" or "needs-root".
const char* status_name(Result result);

/// korvinet-apply's exit status when its output could not be written (as
/// coreutils' tools end), and for wrong arguments.
inline constexpr int kExitOutputFailed = 1;
inline constexpr int kExitUsage = 2;

/// The exit status for a result: 0, or 3 refused, 4 write failed, 5 refresh
/// failed, 6 update failed, 7 busy, 9 not root. A run a signal interrupted
/// ends by that signal once its audit line is written; should it not, 8.
int exit_status(Result result);

/// Every exit status korvinet-apply ends with, in order, with its meaning.
struct ExitStatus {
  int code;
  std::string_view meaning;
};
std::vector<ExitStatus> exit_statuses();

}  // namespace core
