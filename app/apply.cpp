// korvinet-apply: the window's repository activation (and OS update) for
// many machines at once, without the window: korvinet-apply stable, or
// korvinet-apply frozen BRANCH, with --refresh, --update, --check and --json.
#include "core/apply.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: korvinet-apply stable|frozen BRANCH [--refresh] [--update] [--check] [--json]\n";

}  // namespace

int main(int argc, char** argv) {
  core::ApplyRequest request;
  bool json = false;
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
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (positional == 0 && (arg == "stable" || arg == "frozen")) {
      request.subtree = arg == "stable" ? core::Subtree::Stable : core::Subtree::Frozen;
      ++positional;
    } else if (positional == 1 && request.subtree == core::Subtree::Frozen &&
               arg.rfind("-", 0) != 0) {
      request.branch = arg;
      ++positional;
    } else {
      std::fprintf(stderr, "korvinet-apply: unexpected argument '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (positional == 0 || (request.subtree == core::Subtree::Frozen && positional != 2)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const core::ApplyResult result = core::apply(request);
  if (json) {
    std::printf("%s\n", core::to_json(request, result).c_str());
  } else {
    std::fprintf(result.status == core::ApplyResult::Status::Ok ? stdout : stderr, "%s\n",
                 result.message.c_str());
  }
  return core::exit_status(result.status);
}
