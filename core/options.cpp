#include "core/options.h"

#include <charconv>
#include <vector>

#include "core/messages.h"

namespace core {

namespace {

using Verb = Command::Verb;

// Whole seconds from 0 to a day: a bound beyond that is a typing error.
bool seconds(std::string_view value, std::chrono::seconds& out) {
  long n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || n < 0 ||
      n > 86400)
    return false;
  out = std::chrono::seconds(n);
  return true;
}

constexpr Option kOptions[] = {
    {"--refresh", "", ForActivate | ForRestore, "refresh",
     [](Command& c, std::string_view) { return c.request.refresh = true; }},
    {"--update", "", ForActivate, "update",
     [](Command& c, std::string_view) { return c.request.update = true; }},
    {"--check", "", ForActivate | ForRestore, "",
     [](Command& c, std::string_view) { return c.request.check = true; }},
    {"--json", "", ForActivate | ForRestore | ForStatus, "",
     [](Command& c, std::string_view) { return c.json = true; }},
    {"--rollback-on-failure", "", ForActivate, "rollback_on_failure",
     [](Command& c, std::string_view) { return c.request.rollback = true; }},
    {"--mirror", "URL", ForActivate, "mirror",
     [](Command& c, std::string_view value) {
       c.request.choice.mirror = std::string(value);
       return true;
     }},
    {"--disable-other-vendor-entries", "", ForActivate, "other_vendor_entries",
     [](Command& c, std::string_view) { return c.request.disable_entries = true; }},
    {"--wait", "SECONDS", ForActivate | ForRestore, "wait",
     [](Command& c, std::string_view value) { return seconds(value, c.request.bounds.wait); }},
    {"--refresh-timeout", "SECONDS", ForActivate | ForRestore, "refresh_timeout",
     [](Command& c, std::string_view value) {
       return seconds(value, c.request.bounds.refresh) && c.request.bounds.refresh.count() > 0;
     }},
};

const Option* find(std::string_view name) {
  for (const Option& option : kOptions)
    if (option.name == name) return &option;
  return nullptr;
}

}  // namespace

std::span<const Option> options() { return kOptions; }

Parsed parse_command_line(std::span<const std::string_view> args) {
  Parsed parsed;
  Command& command = parsed.command;
  const auto unexpected = [&](std::string_view arg) {
    parsed.error = say(Message::UnexpectedArgument, {{"argument", arg}});
    return parsed;
  };
  std::vector<const Option*> given;
  int positional = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      command.help = true;
      parsed.ok = true;
      return parsed;
    }
    // --name VALUE or --name=VALUE
    const size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    if (const Option* option = find(arg.substr(0, equals))) {
      std::string_view value;
      if (!option->argument.empty()) {
        if (equals != std::string_view::npos)
          value = arg.substr(equals + 1);
        else if (i + 1 < args.size())
          value = args[++i];
        else
          return unexpected(arg);
      } else if (equals != std::string_view::npos) {
        return unexpected(arg);
      }
      if (!option->take(command, value)) return unexpected(arg);
      given.push_back(option);
    } else if (positional == 0 && (arg == "status" || arg == "restore")) {
      command.verb = arg == "status" ? Verb::Status : Verb::Restore;
      if (command.verb == Verb::Restore) command.request.action = ApplyRequest::Action::Restore;
      ++positional;
    } else if (positional == 0 && (arg == "stable" || arg == "frozen")) {
      command.request.choice.subtree = arg == "stable" ? Subtree::Stable : Subtree::Frozen;
      ++positional;
    } else if (positional == 1 && command.verb == Verb::Activate &&
               command.request.choice.subtree == Subtree::Frozen && !arg.starts_with("-")) {
      command.request.choice.branch = std::string(arg);
      ++positional;
    } else {
      return unexpected(arg);
    }
  }
  // No verb, or an option that does not go with it: only the usage text.
  // A frozen choice without a branch is refused by the activation itself, in
  // the window's words.
  if (positional == 0) return parsed;
  const unsigned verb = 1u << static_cast<unsigned>(command.verb);
  for (const Option* option : given)
    if (!(option->verbs & verb)) return parsed;
  parsed.ok = true;
  return parsed;
}

}  // namespace core
