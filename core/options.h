#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/apply.h"

namespace core {

/// What korvinet-apply is asked to do: a request, or only to look.
struct Command {
  enum class Verb { Activate, Restore, Status };
  Verb verb = Verb::Activate;
  ApplyRequest request;
  bool json = false;
  bool help = false;
};

/// The verbs an option goes with, as a set of bits.
enum VerbSet : unsigned {
  ForActivate = 1u << static_cast<unsigned>(Command::Verb::Activate),
  ForRestore = 1u << static_cast<unsigned>(Command::Verb::Restore),
  ForStatus = 1u << static_cast<unsigned>(Command::Verb::Status),
};

/// One option of korvinet-apply: the parser, the usage text, the manual
/// page and the Ansible module's documentation all follow this table.
struct Option {
  std::string_view name;      // "--refresh"
  std::string_view argument;  // its value's name ("URL", "SECONDS"); empty: a flag
  unsigned verbs;             // a VerbSet
  std::string_view module;    // the korvinet_apply module's option for it; empty: none
  // Takes the option (and its value) into `command`; false when the value is
  // not one the option takes.
  bool (*take)(Command& command, std::string_view value);
};

/// The whole table, in the order the usage text names them.
std::span<const Option> options();

/// How reading the command line went: the command, or a usage error with its
/// message (the unexpected argument), empty when only the usage text is due.
struct Parsed {
  Command command;
  bool ok = false;
  std::string error;
};

/// Reads korvinet-apply's arguments (without the program's name).
Parsed parse_command_line(std::span<const std::string_view> args);

}  // namespace core
