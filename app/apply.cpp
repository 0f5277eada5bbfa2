// korvinet-apply: the window's repository activation (and OS update) for
// many machines at once, without the window: korvinet-apply stable, or
// korvinet-apply frozen BRANCH, with --refresh, --update, --check, --json,
// --rollback-on-failure, --mirror URL (a site mirror's address in place of
// the vendor's), --wait SECONDS and --refresh-timeout SECONDS (core/options);
// korvinet-apply restore undoes an activation, and korvinet-apply status only
// looks.
// The commands run directly, without a terminal, their output on standard
// error.
#include "core/apply.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"
#include "core/signals.h"
#include "core/status.h"

int main(int argc, char** argv) {
  const std::string usage = core::say(core::Message::Usage);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const core::Parsed parsed = core::parse_command_line(args);
  if (!parsed.ok) {
    if (!parsed.error.empty()) std::fprintf(stderr, "%s\n", parsed.error.c_str());
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  const core::Command& command = parsed.command;
  if (command.help) {
    std::fputs(usage.c_str(), stdout);
    return 0;
  }
  if (command.verb == core::Command::Verb::Status) {
    // It only looks, and never waits for another run.
    const core::HostPaths paths;
    const core::HostStatus found = core::host_status(paths);
    const std::string out =
        command.json ? core::status_json(found, paths) + "\n" : core::status_text(found, paths);
    std::fputs(out.c_str(), stdout);
    return 0;
  }
  const core::ApplyRequest& request = command.request;
  // Waiting is told on standard error, as the commands' own output is.
  const auto waiting = [](const std::string& line) {
    if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
  };
  core::ApplyResult result;
  {
    // One critical section, its output included: a signal that comes
    // meanwhile ends the program once the run is done with and said.
    const core::HeldSignals held;
    result =
        core::apply(request, core::run_directly(request.bounds), {}, core::to_system_log, waiting);
    if (command.json) {
      std::printf("%s\n", core::to_json(request, result).c_str());
    } else {
      for (const std::string& warning : result.warnings)
        std::fprintf(stderr, "%s\n", warning.c_str());
      FILE* out = result.status == core::ApplyResult::Status::Ok ? stdout : stderr;
      for (const std::string& message : result.messages) std::fprintf(out, "%s\n", message.c_str());
    }
    std::fflush(stdout);
  }
  core::end_if_signalled();
  return core::exit_status(result.status);
}
