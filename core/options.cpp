/*
 * Parses the command line of korvinet-apply and writes its help and its bash completion, all from
 * the same two constant tables of verbs and options. A parse walks the arguments once, lets each
 * option write straight into a Command, and checks afterwards that the options go with the verb.
 * Which verbs an option goes with is a bit mask, one bit per Verb value, and the parser, the help
 * and the completion test it alike. A new table entry therefore reaches all three, provided it
 * says how its value is taken.
 */
#include "core/options.h"

#include <charconv>
#include <vector>

#include "core/commands.h"
#include "core/messages.h"
#include "core/results.h"

namespace core {

namespace {

using Verb = Command::Verb;
using std::chrono::seconds;

// Whole seconds from `least` to a day: a bound beyond that is a typing error.
bool whole_seconds(std::string_view value, long least, seconds& out) {
  // The whole value has to be a number: from_chars skips no spaces and takes no plus sign, so " 5"
  // and "+5" are refused, and "5s" is refused because the parse stops before the end. "-1" does
  // parse, but falls below `least`. A number too big for long comes back as an error instead of
  // wrapping. `out` keeps its old value whenever this returns false.
  long n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || n < least ||
      n > 86400)
    return false;
  out = seconds(n);
  return true;
}

// Two words share Verb::Activate, so the parser tells them apart by name: "stable" picks the
// stable subtree, and another Activate word would be taken for frozen. The order here is the order
// in the help, the messages and the completion.
constexpr VerbWord kVerbs[] = {
    {"stable", "", Verb::Activate, "activate the rolling stable subtree"},
    {"frozen", "BRANCH", Verb::Activate,
     "activate the frozen subtree of one 1.8.x update (status lists those offered)"},
    {"restore", "", Verb::Restore, "undo the last activation"},
    {"status", "", Verb::Status,
     "only look: the release, the list, the branches offered, the other entries"},
};

// An entry with `argument` takes a value; one without is a flag. Each needs either `bound`, for
// seconds kept in Bounds, or `take`, which returns whether the value was accepted. In the flags
// the assignment does both jobs, as `x = true` sets the field and is itself true. The order is
// that of the help, and {refresh} and {update} in a help text are filled in by help_text.
constexpr Option kOptions[] = {
    {.name = "--refresh",
     .verbs = ForActivate | ForRestore,
     .module = "refresh",
     .help = "then refresh the package indexes ({refresh})",
     .take = [](Command& c, std::string_view) { return c.request.refresh = true; }},
    {.name = "--update",
     .verbs = ForActivate,
     .module = "update",
     .help = "then run the OS updater ({update}); refused while another vendor "
             "entry would take the host out of the frozen branch",
     .take = [](Command& c, std::string_view) { return c.request.update = true; }},
    {.name = "--check",
     .verbs = ForActivate | ForRestore,
     .help = "say what would change; change and run nothing",
     .take = [](Command& c, std::string_view) { return c.request.check = true; }},
    {.name = "--diff",
     .verbs = ForActivate | ForRestore,
     .help = "print a unified diff of each file changed (with --check: to be changed)",
     .take = [](Command& c, std::string_view) { return c.diff = true; }},
    {.name = "--json",
     .verbs = ForActivate | ForRestore | ForStatus,
     .help = "print one JSON object on standard output instead of the messages",
     .take = [](Command& c, std::string_view) { return c.json = true; }},
    {.name = "--rollback-on-failure",
     .verbs = ForActivate,
     .module = "rollback_on_failure",
     .help = "when the refresh fails, put every file the run changed back as it was",
     .take = [](Command& c, std::string_view) { return c.request.rollback = true; }},
    {.name = "--mirror",
     .argument = "URL",
     .verbs = ForActivate,
     .module = "mirror",
     .help = "a site mirror of the vendor's repositories in place of their address",
     .expects = "an http:// or https:// address",
     .take =
         [](Command& c, std::string_view value) {
           // Copied because `value` is a view into the caller's arguments. The address is not
           // examined at this point, so an empty one from "--mirror=" is accepted by the parser as
           // well.
           c.request.choice.mirror = std::string(value);
           return true;
         }},
    {.name = "--disable-other-vendor-entries",
     .verbs = ForActivate,
     .module = "other_vendor_entries",
     .help = "turn off the other entries of /etc/apt/sources.list.d for the vendor's "
             "repositories",
     .take = [](Command& c, std::string_view) { return c.request.disable_entries = true; }},
    {.name = "--wait",
     .argument = "SECONDS",
     .verbs = ForActivate | ForRestore,
     .module = "wait",
     .help = "how long to wait for another run's, APT's or dpkg's lock",
     .expects = "whole seconds from 0 to 86400",
     .bound = &Bounds::wait},
    {.name = "--refresh-timeout",
     .argument = "SECONDS",
     .verbs = ForActivate | ForRestore,
     .module = "refresh_timeout",
     .help = "stop the refresh past SECONDS",
     .expects = "whole seconds from 1 to 86400",
     .bound = &Bounds::refresh,
     .least = 1},
    {.name = "--help",
     .help = "show this help and exit",
     .take = [](Command& c, std::string_view) { return c.help = true; }},
    {.name = "--version",
     .help = "show the version and exit",
     .take = [](Command& c, std::string_view) { return c.version = true; }},
};

// Matches whole names only, so a shortened "--ref" is unknown. -h is turned into --help first,
// which spares it a table entry. The pointer leads into the constant table and stays valid; null
// means there is no such option.
const Option* find(std::string_view name) {
  if (name == "-h") name = "--help";
  for (const Option& option : kOptions)
    if (option.name == name) return &option;
  return nullptr;
}

// Returns the table entry rather than its Verb, since the Verb alone would not tell stable from
// frozen. Null when the word is not a verb; case matters.
const VerbWord* find_verb(std::string_view name) {
  for (const VerbWord& verb : kVerbs)
    if (verb.name == name) return &verb;
  return nullptr;
}

// "stable, frozen BRANCH, restore or status"
std::string verb_list() {
  std::string out;
  for (size_t i = 0; i < std::size(kVerbs); ++i) {
    // The separator goes before each word but the first. With four verbs, "frozen" and "restore"
    // get a comma, and "status", where i + 1 is 4, gets " or ".
    if (i) out += i + 1 == std::size(kVerbs) ? " or " : ", ";
    out += kVerbs[i].name;
    if (!kVerbs[i].argument.empty()) out += " " + std::string(kVerbs[i].argument);
  }
  return out;
}

// `text` wrapped to lines of at most 79 columns, each after `indent`
// spaces but the first, which follows `lead` padded to the indent.
std::string wrapped(const std::string& lead, std::string_view text, size_t indent) {
  std::string out = lead;
  size_t column = lead.size();
  // Keeps at least two spaces between lead and text. At an indent of 32, "      --refresh-timeout
  // SECONDS" is 31 long and would leave one, so its text starts on the next line, while a lead of
  // 30 stays. It also keeps `indent - column` below from going under zero, which would wrap around
  // as size_t.
  if (column + 1 >= indent) {
    out += "\n";
    column = 0;
  }
  out.append(indent - column, ' ');
  column = indent;
  bool first = true;
  for (size_t start = 0; start < text.size();) {
    // The last word has no space behind it, so find gives npos and min cuts that to the text's
    // end; `start` then passes the size and the loop ends.
    const size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    // The 1 is the space before the word: at column 70 a word of 8 ends at 79 and stays, one of 9
    // moves down. The first word is exempt, as a break before it would leave an empty line. A word
    // longer than the room after the indent is not split and runs over. Width is counted in bytes,
    // which equals columns for ASCII.
    if (!first && column + 1 + word.size() > 79) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
    start = end + 1;
  }
  return out + "\n";
}

}  // namespace

// `bound` is a pointer to a member of Bounds, so the options that take seconds share one parser
// and differ only in where it writes: "--wait 5" stores 5 seconds in command.request.bounds.wait.
// False means the value was refused and, for a bound, that the old one still stands.
bool Option::take_into(Command& command, std::string_view value) const {
  if (bound) return whole_seconds(value, least, command.request.bounds.*bound);
  return take(command, value);
}

std::span<const VerbWord> verbs() { return kVerbs; }

std::span<const Option> options() { return kOptions; }

// Goes by word, not by Verb, so the Activate bit alone gives "stable, frozen", and with the
// Restore bit added "stable, frozen, restore". The bit is 1 shifted by the enumerator's value, and
// the masks in the option table have to be made the same way.
std::string verb_names(unsigned verbs) {
  std::string out;
  for (const VerbWord& verb : kVerbs)
    if (verbs & (1u << static_cast<unsigned>(verb.verb)))
      out += (out.empty() ? "" : ", ") + std::string(verb.name);
  return out;
}

Parsed parse_command_line(std::span<const std::string_view> args) {
  Parsed parsed;
  Command& command = parsed.command;
  // Returns a copy of `parsed` with the message set and `ok` untouched, so a refusal is one return
  // statement. The command in it may be half filled by then and should be read only when `ok` is
  // true.
  const auto error =
      [&](Message message,
          std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
        parsed.error = say(message, values);
        return parsed;
      };
  // Options may come before the verb, as in "--refresh stable", so whether they go with it can be
  // checked only after the loop. Their effect on the command is immediate, so with "--wait 5
  // --wait 10" the later one wins.
  std::vector<const Option*> given;
  std::string verb;  // as given, with its argument
  int positional = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // --name VALUE or --name=VALUE
    const size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    // Splits at the first '=' and only after "--", so further ones stay in the value, and a verb
    // or branch that holds one is kept whole. Without an '=' the length is npos and the name is
    // the whole argument.
    const std::string_view name = arg.substr(0, equals);
    if (const Option* option = find(name)) {
      std::string_view value;
      // The next argument is taken as the value whatever it looks like, even with a leading dash,
      // and ++i keeps it from being read again as a verb or option. An empty value after '='
      // counts as given, and --wait then refuses it as no number.
      if (!option->argument.empty()) {
        if (equals != std::string_view::npos)
          value = arg.substr(equals + 1);
        else if (i + 1 < args.size())
          value = args[++i];
        else
          return error(Message::OptionWantsValue, {{"option", option->name},
                                                   {"argument", option->argument},
                                                   {"expects", option->expects}});
      } else if (equals != std::string_view::npos) {
        // A flag with a value is refused rather than having the value dropped: "--check=no" would
        // otherwise switch the check on.
        return error(Message::OptionTakesNoValue,
                     {{"option", option->name}, {"value", arg.substr(equals + 1)}});
      }
      if (!option->take_into(command, value))
        return error(Message::OptionBadValue, {{"option", option->name},
                                               {"argument", option->argument},
                                               {"expects", option->expects},
                                               {"value", value}});
      // --help and --version answer whatever else is on the line.
      if (option->verbs == Alone) {
        // Leaves before the checks for a missing verb and for options that do not suit it, so
        // "--refresh --help" succeeds with no verb. Arguments after this one are not looked at.
        parsed.ok = true;
        return parsed;
      }
      given.push_back(option);
    } else if (arg.starts_with("-") && arg.size() > 1) {
      // Reports the name without its value, "--foo" for "--foo=1". A lone "-" is not an option
      // here and goes on to be read as a verb or branch; "--" gets this error too.
      return error(Message::UnknownOption, {{"option", name}});
    } else if (positional == 0) {
      const VerbWord* word = find_verb(arg);
      if (!word) return error(Message::UnknownVerb, {{"verb", arg}, {"verbs", verb_list()}});
      command.verb = word->verb;
      if (word->verb == Verb::Restore) command.request.action = ApplyRequest::Action::Restore;
      if (word->verb == Verb::Activate)
        command.request.choice.subtree = arg == "stable" ? Subtree::Stable : Subtree::Frozen;
      // Kept as text for the messages, since the Verb alone cannot say which word was typed. The
      // branch is added to it below.
      verb = arg;
      ++positional;
    } else if (positional == 1 && command.verb == Verb::Activate &&
               command.request.choice.subtree == Subtree::Frozen) {
      // Reached only for the second word after frozen, and the branch is taken as typed. A third
      // word, or a second one after another verb, falls to the error below: "stable x" gives
      // "unexpected argument 'x' after 'stable'".
      command.request.choice.branch = std::string(arg);
      verb += " " + std::string(arg);
      ++positional;
    } else {
      return error(Message::UnexpectedArgument, {{"argument", arg}, {"verb", verb}});
    }
  }
  // A frozen choice without a branch is refused by the activation itself, in
  // the window's words.
  if (positional == 0) return error(Message::NoVerb, {{"verbs", verb_list()}});
  // The first option, in the order typed, whose mask lacks this bit is reported. For "status
  // --refresh" that reads "'--refresh' does not go with status, only with stable, frozen,
  // restore"; the cut at the space below drops a branch from the verb's name.
  const unsigned verb_bit = 1u << static_cast<unsigned>(command.verb);
  for (const Option* option : given)
    if (!(option->verbs & verb_bit))
      return error(Message::OptionNotForVerb, {{"option", option->name},
                                               {"verb", verb.substr(0, verb.find(' '))},
                                               {"verbs", verb_names(option->verbs)}});
  parsed.ok = true;
  return parsed;
}

std::string help_text() {
  std::string out;
  const char* lead = "Usage: ";
  for (const VerbWord& verb : kVerbs) {
    out += lead + std::string("korvinet-apply ") + std::string(verb.name);
    if (!verb.argument.empty()) out += " " + std::string(verb.argument);
    const unsigned bit = 1u << static_cast<unsigned>(verb.verb);
    size_t count = 0;
    // Holds the last match, which is the sole one when the count is 1. That is so for status,
    // whose usage line names [--json]; the other verbs have several and show [OPTION]...
    const Option* only = nullptr;
    for (const Option& option : kOptions)
      if (option.verbs & bit) ++count, only = &option;
    if (count == 1)
      out += " [" + std::string(only->name) + "]";
    else if (count > 1)
      out += " [OPTION]...";
    out += "\n";
    lead = "  or:  ";
  }
  out += "  or:  korvinet-apply --help | --version\n";
  out +=
      "Replace APT's /etc/apt/sources.list of an Astra Linux SE 1.8 host with the\n"
      "vendor's online repositories (main and extended), as the korvinet window\n"
      "does, and then refresh the package indexes and update the OS if asked.\n"
      "\nVerbs:\n";
  for (const VerbWord& verb : kVerbs) {
    std::string lead = "  " + std::string(verb.name);
    if (!verb.argument.empty()) lead += " " + std::string(verb.argument);
    out += wrapped(lead, verb.help, 32);
  }
  out += "\nOptions (and the verbs each goes with):\n";
  for (const Option& option : kOptions) {
    // "  -h, " is as wide as the six spaces the other options get, so the long names line up.
    std::string lead =
        option.name == "--help" ? "  -h, --help" : "      " + std::string(option.name);
    if (!option.argument.empty()) lead += " " + std::string(option.argument);
    // The commands as they are run, named once.
    std::string help(option.help);
    // Done before wrapping, so that lines are broken by the length of the real command and not of
    // its placeholder. Only the first occurrence of each is replaced.
    for (const auto& [name, words] :
         {std::pair<std::string_view, std::string_view>{"{refresh}", kScriptRefreshWords},
          {"{update}", kUpdateWords}})
      if (const size_t at = help.find(name); at != std::string::npos)
        help.replace(at, name.size(), words);
    // Reads the default from a fresh Bounds through the same member pointer that parsing writes
    // to, so the help follows any change of the defaults.
    if (option.bound) help += " (default " + std::to_string((Bounds{}.*option.bound).count()) + ")";
    if (!option.expects.empty()) help += "; " + std::string(option.expects);
    if (option.verbs != Alone) help += " [" + verb_names(option.verbs) + "]";
    out += wrapped(lead, help, 32);
  }
  out += "\nExit status:\n";
  for (const ExitStatus& status : exit_statuses())
    out += wrapped("  " + std::to_string(status.code), status.meaning, 7);
  out += "\nFull documentation: man korvinet-apply\n";
  return out;
}

// Lists gathered from the tables are pasted into a fixed script. `valued` starts with a space and
// the script adds one at its end, so a search for a name with a space on both sides matches whole
// names: "--refresh" is not found inside "--refresh-timeout". The names land between double quotes
// in shell code, so a quote, a dollar sign or a backtick in a table name would break it.
std::string bash_completion() {
  std::string valued, verbs, alone;
  for (const Option& option : kOptions) {
    if (!option.argument.empty()) valued += " " + std::string(option.name);
    if (option.verbs == Alone) alone += (alone.empty() ? "" : " ") + std::string(option.name);
  }
  std::string cases;
  for (const VerbWord& verb : kVerbs) {
    verbs += (verbs.empty() ? "" : " ") + std::string(verb.name);
    std::string names;
    for (const Option& option : kOptions)
      if (option.verbs & (1u << static_cast<unsigned>(verb.verb)))
        names += (names.empty() ? "" : " ") + std::string(option.name);
    // One shell case per verb word, for status: status) options="--json" ;;
    cases += "    " + std::string(verb.name) + ") options=\"" + names + "\" ;;\n";
  }
  // Bash by default splits words at '=', so "--wait=5" arrives as three words; the loop then skips
  // two beyond the option, but one for "--wait 5". Branches come from running the typed command's
  // own status --json, and the sed pattern needs "branches":[ on one line with no spaces, so a
  // change in that output's shape would leave the branch completion empty.
  return "# bash completion for korvinet-apply, made from its table of verbs and options\n"
         "_korvinet_apply() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  local valued=\"" +
         valued +
         " \" i word verb=\"\" branch=\"\" options\n"
         "  COMPREPLY=()\n"
         "  # The verb and frozen's branch given so far; a value (--wait 5, --wait=5) is\n"
         "  # neither.\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    word=${COMP_WORDS[i]}\n"
         "    if [[ $valued == *\" $word \"* ]]; then\n"
         "      if [ \"${COMP_WORDS[i + 1]}\" = = ]; then ((i += 2)); else ((i++)); fi\n"
         "      continue\n"
         "    fi\n"
         "    case $word in\n"
         "      -* | =) ;;\n"
         "      *) if [ -z \"$verb\" ]; then verb=$word; elif [ \"$verb\" = frozen ] && [ -z "
         "\"$branch\" ]; then branch=$word; fi ;;\n"
         "    esac\n"
         "  done\n"
         "  if [[ $valued == *\" $prev \"* || $prev == = || $cur == = ]]; then return 0; fi\n"
         "  if [ -z \"$verb\" ]; then\n"
         "    if [[ $cur == -* ]]; then options=\"" +
         alone + "\"; else options=\"" + verbs +
         "\"; fi\n"
         "    mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
         "    return 0\n"
         "  fi\n"
         "  # The branches this host is offered, as status lists them.\n"
         "  if [ \"$verb\" = frozen ] && [ -z \"$branch\" ] && [[ $cur != -* ]]; then\n"
         "    options=$(\"${COMP_WORDS[0]}\" status --json 2>/dev/null |\n"
         "      sed -n 's/.*\"branches\":\\[\\([^]]*\\)\\].*/\\1/p' | tr '\",' '  ')\n"
         "    mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
         "    return 0\n"
         "  fi\n"
         "  case $verb in\n" +
         cases +
         "    *) return 0 ;;\n"
         "  esac\n"
         "  mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
         "}\n"
         "complete -F _korvinet_apply korvinet-apply\n";
}

std::string version_text(std::string_view version) {
  return "korvinet-apply (Korvinet) " + std::string(version) + "\n";
}

}  // namespace core
