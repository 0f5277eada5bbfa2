#include "core/toolkit_options.h"

#include <unistd.h>

#include <cstdlib>

#include "core/replace_file.h"

namespace core {

namespace {

// The toolkit's options that name code for it to load.
constexpr std::string_view kCodeOptions[] = {"--gtk-module"};

}  // namespace

bool acting_for_another_user() {
  if (::geteuid() != 0) return false;
  if (std::getenv("PKEXEC_UID") || std::getenv("SUDO_UID") || ::getuid() != 0) return true;
  std::string login;
  if (read_whole_file("/proc/self/loginuid", login) != 0) return false;
  while (!login.empty() && login.back() == '\n') login.pop_back();
  // 4294967295: no login recorded (a service, a boot script).
  return !login.empty() && login != "0" && login != "4294967295";
}

std::optional<std::string> code_loading_option(std::span<const std::string_view> args) {
  for (const std::string_view arg : args) {
    if (arg == "--") break;
    for (const std::string_view option : kCodeOptions)
      if (arg == option || (arg.starts_with(option) && arg.substr(option.size()).starts_with("=")))
        return std::string(option);
  }
  return std::nullopt;
}

}  // namespace core
