// korvinet-apply: the window's repository activation (and OS update) for
// many machines at once, without the window: korvinet-apply stable, or
// korvinet-apply frozen BRANCH, with --refresh, --update, --check, --json,
// --rollback-on-failure and --mirror URL (a site mirror's address in place of
// the vendor's); korvinet-apply restore undoes an activation, and
// korvinet-apply status only looks.
// The commands run directly, without a terminal, their output on standard
// error.
#include "core/apply.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/status.h"

int main(int argc, char** argv) {
  const std::string usage = core::say(core::Message::Usage);
  core::ApplyRequest request;
  bool json = false, status = false;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--refresh") {
      request.refresh = true;
    } else if (arg == "--update") {
      request.update = true;
    } else if (arg == "--check") {
      request.check = true;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--rollback-on-failure") {
      request.rollback = true;
    } else if (arg == "--mirror" && i + 1 < argc) {
      request.choice.mirror = argv[++i];
    } else if (arg.starts_with("--mirror=")) {
      request.choice.mirror = arg.substr(9);
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(usage.c_str(), stdout);
      return 0;
    } else if (positional == 0 && arg == "status") {
      status = true;
      ++positional;
    } else if (positional == 0 && arg == "restore") {
      request.action = core::ApplyRequest::Action::Restore;
      ++positional;
    } else if (positional == 0 && (arg == "stable" || arg == "frozen")) {
      request.choice.subtree = arg == "stable" ? core::Subtree::Stable : core::Subtree::Frozen;
      ++positional;
    } else if (positional == 1 && request.choice.subtree == core::Subtree::Frozen &&
               arg.rfind("-", 0) != 0) {
      request.choice.branch = arg;
      ++positional;
    } else {
      std::fprintf(stderr, "%s\n%s",
                   core::say(core::Message::UnexpectedArgument, {{"argument", arg}}).c_str(),
                   usage.c_str());
      return 2;
    }
  }
  if (request.action == core::ApplyRequest::Action::Restore &&
      (request.update || request.rollback || request.choice.mirror)) {
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  if (status) {
    // It only looks: nothing that would change or run anything goes with it.
    if (request.refresh || request.update || request.check || request.rollback ||
        request.choice.mirror) {
      std::fputs(usage.c_str(), stderr);
      return 2;
    }
    const core::HostPaths paths;
    const core::HostStatus found = core::host_status(paths);
    const std::string out =
        json ? core::status_json(found, paths) + "\n" : core::status_text(found, paths);
    std::fputs(out.c_str(), stdout);
    return 0;
  }
  // A frozen choice without a branch is refused by the activation itself,
  // in the window's words.
  if (positional == 0) {
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  const core::ApplyResult result = core::apply(request, core::run_words, {}, core::to_system_log);
  if (json) {
    std::printf("%s\n", core::to_json(request, result).c_str());
  } else {
    for (const std::string& warning : result.warnings)
      std::fprintf(stderr, "%s\n", warning.c_str());
    FILE* out = result.status == core::ApplyResult::Status::Ok ? stdout : stderr;
    for (const std::string& message : result.messages) std::fprintf(out, "%s\n", message.c_str());
  }
  return core::exit_status(result.status);
}
