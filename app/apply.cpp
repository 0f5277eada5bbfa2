// korvinet-apply: the window's repository activation (and OS update) for
// many machines at once, without the window. Its verbs and options are the
// table of core/options; it runs the one operation the window runs
// (core::apply), the commands directly, without a terminal, their output on
// standard error.
#include "core/apply.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"
#include "core/report.h"
#include "core/signals.h"
#include "core/status.h"

namespace {

void print_line(FILE* out, const std::string& line) { std::fprintf(out, "%s\n", line.c_str()); }

// Standard output flushed and checked, as coreutils' close_stdout checks it:
// a report lost to a full disk or a closed pipe fails the run, which ends
// with 1 when it had nothing worse to say.
int checked_output(int status) {
  int error = 0;
  if (std::fflush(stdout) != 0)
    error = errno;
  else if (std::ferror(stdout))
    error = EIO;
  if (!error) return status;
  print_line(stderr, core::say(core::Message::WriteError, {{"reason", ::strerrordesc_np(error)}}));
  return status == 0 ? core::kExitOutputFailed : status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const core::Parsed parsed = core::parse_command_line(args);
  if (!parsed.ok) {
    print_line(stderr, parsed.error);
    print_line(stderr, core::say(core::Message::TryHelp));
    return core::kExitUsage;
  }
  const core::Command& command = parsed.command;
  if (command.help || command.version) {
    std::fputs(
        command.help ? core::help_text().c_str() : core::version_text(KORVINET_VERSION).c_str(),
        stdout);
    return checked_output(0);
  }
  if (command.verb == core::Command::Verb::Status) {
    // It only looks, and never waits for another run.
    const core::HostPaths paths;
    const core::HostStatus found = core::host_status(paths);
    const std::string out =
        command.json ? core::status_json(found, paths) + "\n" : core::status_text(found, paths);
    std::fputs(out.c_str(), stdout);
    return checked_output(0);
  }
  const core::ApplyRequest& request = command.request;
  // Waiting and warnings are told on standard error as they come, before
  // any command's output there; the JSON carries its warnings itself.
  const auto waiting = [](const std::string& line) {
    if (!line.empty()) print_line(stderr, line);
  };
  std::vector<core::Said> told;
  const auto warn = [&](const core::Said& warning) {
    if (command.json) return;
    print_line(stderr, warning.text);
    told.push_back(warning);
  };
  core::ApplyResult result;
  int status = 0;
  {
    // One critical section, its output included: a signal that comes
    // meanwhile ends the program once the run is done with and said.
    const core::HeldSignals held;
    result = core::apply(request, core::run_directly(request.bounds), {}, core::to_system_log,
                         waiting, warn);
    if (command.json) {
      print_line(stdout, core::to_json(request, result, {.diff = command.diff}));
    } else {
      for (const core::Said& warning : result.warnings) {
        const auto it = std::find(told.begin(), told.end(), warning);
        if (it != told.end())
          told.erase(it);
        else
          print_line(stderr, warning.text);
      }
      if (command.diff) std::fputs(core::diff_text(result).c_str(), stdout);
      FILE* out = result.status == core::Result::Ok ? stdout : stderr;
      for (const core::Said& line : core::report_lines(request, result)) print_line(out, line.text);
    }
    status = checked_output(core::exit_status(result.status));
  }
  core::end_if_signalled();
  return status;
}
