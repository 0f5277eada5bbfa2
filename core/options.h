#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/apply.h"

namespace core {

/// What korvinet-apply is asked to do: a request, or only to look, or to
/// tell its help or version.
struct Command {
  enum class Verb { Activate, Restore, Status };
  Verb verb = Verb::Activate;
  ApplyRequest request;
  bool json = false;
  /// Print a unified diff of each file the run changes (or would change).
  bool diff = false;
  bool help = false;
  bool version = false;
};

/// The verbs an option goes with, as a set of bits.
enum VerbSet : unsigned {
  ForActivate = 1u << static_cast<unsigned>(Command::Verb::Activate),
  ForRestore = 1u << static_cast<unsigned>(Command::Verb::Restore),
  ForStatus = 1u << static_cast<unsigned>(Command::Verb::Status),
  // Given alone, whatever else the line holds (--help, --version).
  Alone = 0,
};

/// One verb of korvinet-apply's as its first argument.
struct VerbWord {
  std::string_view name;      // "frozen"
  std::string_view argument;  // what follows it ("BRANCH"); empty: nothing
  Command::Verb verb;
  std::string_view help;  // one line of --help
};

/// The verbs, in the order --help names them.
std::span<const VerbWord> verbs();

/// One option of korvinet-apply: the parser, --help, the bash completion,
/// the manual page and the Ansible module's documentation all follow this
/// table.
struct Option {
  std::string_view name;           // "--refresh"
  std::string_view argument = {};  // its value's name ("URL", "SECONDS"); empty: a flag
  unsigned verbs = Alone;          // a VerbSet
  std::string_view module = {};    // the korvinet_apply module's option for it; empty: none
  std::string_view help = {};      // what it does, for --help
  std::string_view expects = {};   // what its value must be, for errors and --help
  // A bound in whole seconds, from `least` to a day (its default is the
  // Bounds' own); else `take` takes the option (and its value) into
  // `command`, false when the value is not one the option takes.
  std::chrono::seconds Bounds::*bound = nullptr;
  long least = 0;
  bool (*take)(Command& command, std::string_view value) = nullptr;

  /// Takes the option and its value into `command`; false for a bad value.
  bool take_into(Command& command, std::string_view value) const;
};

/// The whole table, in the order --help names them.
std::span<const Option> options();

/// The verbs an option goes with, as their names ("stable, frozen, restore").
std::string verb_names(unsigned verbs);

/// How reading the command line went: the command, or a usage error naming
/// the bad argument and what was expected.
struct Parsed {
  Command command;
  bool ok = false;
  std::string error;
};

/// Reads korvinet-apply's arguments (without the program's name).
Parsed parse_command_line(std::span<const std::string_view> args);

/// korvinet-apply --help: the verbs, the options and the exit statuses.
std::string help_text();

/// The bash completion of korvinet-apply: the verbs, each verb's options,
/// and for frozen the branches that `korvinet-apply status --json` lists.
std::string bash_completion();

/// korvinet-apply --version, `version` its version.
std::string version_text(std::string_view version);

}  // namespace core
