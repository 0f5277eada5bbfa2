#include "core/results.h"

namespace core {

namespace {

// Every way korvinet-apply ends: its exit status, the result it stands for
// (none: not a run's), its name and what it means, as --help and the manual
// page say it.
struct ExitInfo {
  int code;
  std::optional<Result> result;
  const char* name;
  std::string_view meaning;
};
constexpr ExitInfo kExits[] = {
    {0, Result::Ok, "ok", "done (with --check: nothing wrong)"},
    {kExitOutputFailed, std::nullopt, "output-failed", "its output could not be written"},
    {kExitUsage, std::nullopt, "usage", "wrong arguments"},
    {3, Result::Refused, "refused",
     "refused: not a 1.8 host, no or no such branch, a bad mirror address, nothing to restore, "
     "an update that would leave the branch; nothing was changed"},
    {4, Result::WriteFailed, "write-failed",
     "a file could not be read or written; the files are as they were"},
    {5, Result::RefreshFailed, "refresh-failed", "the package indexes could not be refreshed"},
    {6, Result::UpdateFailed, "update-failed", "the OS update failed"},
    {7, Result::Busy, "busy",
     "another run of Korvinet held the host past --wait; nothing was done"},
    {8, Result::Interrupted, "interrupted",
     "a signal ended the run, undone as a failed one (it then ends by that signal)"},
    {9, Result::NeedsRoot, "needs-root", "not run as root; nothing was done"},
};

const ExitInfo& info(Result result) {
  for (const ExitInfo& i : kExits)
    if (i.result == result) return i;
  return kExits[0];
}

}  // namespace

const char* status_name(Result result) { return info(result).name; }

int exit_status(Result result) { return info(result).code; }

std::vector<ExitStatus> exit_statuses() {
  std::vector<ExitStatus> out;
  for (const ExitInfo& i : kExits) out.push_back({i.code, i.meaning});
  return out;
}

}  // namespace core
