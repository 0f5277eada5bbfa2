/*
 * Tests the command line from several sides: what the parser makes of the arguments, the exact
 * text of usage errors, the help and documentation, and the completion as bash itself runs it. The
 * tables of verbs, options and exit statuses are walked rather than copied, so a new entry that
 * the documentation lacks fails here without an edit to the test. The parsing tests work in memory
 * alone, the documentation test reads files of the source tree through KORVINET_FIXTURES, and the
 * completion test starts bash on scripts written to a temporary directory.
 */
#include "core/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

#include "core/branches.h"
#include "core/report.h"
#include "core/results.h"
#include "core/status.h"
#include "support/fixtures.h"
#include "support/host_paths.h"

namespace {

using namespace std::chrono_literals;
using core::Command;
using Verb = core::Command::Verb;
using testing_support::message;

// The program's own name is not among the arguments, so the first element is already a verb or an
// option. The views own no text: the literals used here live for the whole run, but a view of a
// temporary string would dangle.
core::Parsed parse(const std::vector<std::string_view>& args) {
  return core::parse_command_line(args);
}

TEST(Options, ReadAsTheyAreMeant) {
  // Covers both spellings of a value: --wait 5 comes as two arguments, --refresh-timeout=90 as
  // one.
  core::Parsed p = parse({"frozen", "1.8.3", "--refresh", "--wait", "5", "--refresh-timeout=90",
                          "--mirror=http://mirror.example.org/astra", "--json", "--diff"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.command.verb, Verb::Activate);
  EXPECT_EQ(p.command.request.choice.branch, "1.8.3");
  EXPECT_TRUE(p.command.request.refresh);
  EXPECT_TRUE(p.command.json);
  EXPECT_TRUE(p.command.diff);
  EXPECT_EQ(p.command.request.bounds.wait, 5s);
  EXPECT_EQ(p.command.request.bounds.refresh, 90s);
  EXPECT_EQ(p.command.request.choice.mirror, "http://mirror.example.org/astra");

  p = parse({"restore", "--refresh"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.command.request.action, core::ApplyRequest::Action::Restore);
  // Compared with a default-constructed Bounds, so the default can change without a change here.
  EXPECT_EQ(p.command.request.bounds.wait, core::Bounds{}.wait) << "the default";

  // --help and --version answer whatever else the line holds.
  for (const auto& args : {std::vector<std::string_view>{"--version"}, {"status", "--version"}}) {
    p = parse(args);
    EXPECT_TRUE(p.ok && p.command.version) << args.back();
  }
  // No option is called --nope, yet the second line must still parse: the request for help wins
  // over the error that --nope would give.
  for (const auto& args : {std::vector<std::string_view>{"-h"}, {"stable", "--help", "--nope"}}) {
    p = parse(args);
    EXPECT_TRUE(p.ok && p.command.help) << args.back();
  }
}

// Every usage error names what was wrong and what was expected.
TEST(Options, UsageErrorsNameTheBadValueAndWhatWasExpected) {
  const std::string verbs = "stable, frozen BRANCH, restore or status";
  // Builds the expected error for an option's value. A null value means none was given, an empty
  // string that it was given but empty: --wait at the end of the line is the first case, --wait=
  // the second.
  const auto wants = [](const char* option, const char* argument, const char* expects,
                        const char* value = nullptr) {
    if (!value)
      return message("option-wants-value",
                     {{"option", option}, {"argument", argument}, {"expects", expects}});
    return message(
        "option-bad-value",
        {{"option", option}, {"argument", argument}, {"expects", expects}, {"value", value}});
  };
  // The bad numbers sit at the edges of the ranges: 86401 is one past the top, -1 is one below the
  // lowest --wait, and 0 is refused for --refresh-timeout alone, whose range starts at 1.
  const char* seconds = "whole seconds from 0 to 86400";
  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  };
  // The word after an option that wants a value is taken as that value even when it starts with a
  // dash, so --wait -1 gives a bad value and not an unknown option. An unknown option is named
  // without its =value part.
  const Case cases[] = {
      {{"stable", "--wait"}, wants("--wait", "SECONDS", seconds)},
      {{"stable", "--wait", "abc"}, wants("--wait", "SECONDS", seconds, "abc")},
      {{"stable", "--wait", "-1"}, wants("--wait", "SECONDS", seconds, "-1")},
      {{"stable", "--wait", "5s"}, wants("--wait", "SECONDS", seconds, "5s")},
      {{"stable", "--wait=86401"}, wants("--wait", "SECONDS", seconds, "86401")},
      {{"stable", "--wait="}, wants("--wait", "SECONDS", seconds, "")},
      {{"stable", "--refresh-timeout", "0"},
       wants("--refresh-timeout", "SECONDS", "whole seconds from 1 to 86400", "0")},
      {{"stable", "--mirror"}, wants("--mirror", "URL", "an http:// or https:// address")},
      {{"stable", "--refresh=yes"},
       message("option-takes-no-value", {{"option", "--refresh"}, {"value", "yes"}})},
      {{"stable", "--frobnicate"}, message("unknown-option", {{"option", "--frobnicate"}})},
      {{"stable", "--frobnicate=1"}, message("unknown-option", {{"option", "--frobnicate"}})},
      {{"stable", "-x"}, message("unknown-option", {{"option", "-x"}})},
      {{"stable", "extra"},
       message("unexpected-argument", {{"argument", "extra"}, {"verb", "stable"}})},
      {{"frozen", "1.8.3", "1.8.4"},
       message("unexpected-argument", {{"argument", "1.8.4"}, {"verb", "frozen 1.8.3"}})},
      {{"stabel"}, message("unknown-verb", {{"verb", "stabel"}, {"verbs", verbs}})},
      {{}, message("no-verb", {{"verbs", verbs}})},
      {{"--refresh"}, message("no-verb", {{"verbs", verbs}})},
      {{"restore", "--update"},
       message("option-not-for-verb",
               {{"option", "--update"}, {"verb", "restore"}, {"verbs", "stable, frozen"}})},
      {{"restore", "--mirror", "http://mirror.example.org/astra"},
       message("option-not-for-verb",
               {{"option", "--mirror"}, {"verb", "restore"}, {"verbs", "stable, frozen"}})},
      {{"status", "--wait", "5"},
       message("option-not-for-verb",
               {{"option", "--wait"}, {"verb", "status"}, {"verbs", "stable, frozen, restore"}})},
      {{"status", "--check"},
       message("option-not-for-verb",
               {{"option", "--check"}, {"verb", "status"}, {"verbs", "stable, frozen, restore"}})},
      {{"frozen", "1.8.3", "--disable-other-vendor-entries", "status"},
       message("unexpected-argument", {{"argument", "status"}, {"verb", "frozen 1.8.3"}})},
  };
  for (const Case& c : cases) {
    const core::Parsed p = parse(c.args);
    // One case has no arguments at all, and back() on an empty vector is undefined, hence the
    // check first.
    const std::string line = c.args.empty() ? "(nothing)" : std::string(c.args.back());
    EXPECT_FALSE(p.ok) << line;
    EXPECT_EQ(p.error, c.error) << line;
  }
}

// --help describes every verb and option with the verbs it goes with, and
// every exit status; the manual page, the bash completion's source and the
// module's documentation name each option too.
TEST(Options, TheHelpManualAndModuleFollowTheTable) {
  const std::string help = core::help_text();
  // This file and the module are found relative to the fixtures directory, so moving any of them
  // breaks the test. The manual is read as its .in source, which is why the searches below look
  // for roff macros rather than rendered text.
  const std::string manual = testing_support::read_file(std::string(KORVINET_FIXTURES) +
                                                        "/../../packaging/korvinet-apply.1.in");
  const std::string module =
      testing_support::read_file(std::string(KORVINET_FIXTURES) +
                                 "/../../ansible/collection/plugins/modules/korvinet_apply.py");
  // The help's lines with their continuations (indented further than any
  // entry's start) joined, one entry a line.
  std::string joined;
  for (size_t i = 0; i < help.size(); ++i) {
    // Entries start after two or six spaces, so a newline with at least seven marks a continuation
    // and becomes one space. The inner loop stops with i on the last space of the indent, and the
    // ++i of the outer loop then lands on the first letter. A newline at the very end is fine,
    // since compare may start at size().
    if (help[i] == '\n' && help.compare(i + 1, 7, std::string(7, ' ')) == 0) {
      joined += ' ';
      while (help[i + 1] == ' ') ++i;
      continue;
    }
    joined += help[i];
  }
  // Returns the joined line that begins with lead. The newline in front ties the match to a line's
  // start, and the space behind keeps --refresh from matching --refresh-timeout. A missing entry
  // gives an empty string, in which the search for any non-empty text then fails.
  const auto entry = [&](const std::string& lead) {
    const size_t at = joined.find("\n" + lead + " ");
    if (at == std::string::npos) return std::string();
    return joined.substr(at + 1, joined.find('\n', at + 1) - at - 1);
  };
  for (const core::VerbWord& verb : core::verbs()) {
    const std::string name =
        std::string(verb.name) + (verb.argument.empty() ? "" : " " + std::string(verb.argument));
    EXPECT_NE(joined.find("korvinet-apply " + name), std::string::npos) << name << " in Usage";
    EXPECT_NE(entry("  " + name).find(verb.help), std::string::npos) << name << " described";
    EXPECT_NE(manual.find(".B korvinet-apply " + std::string(verb.name)), std::string::npos)
        << name << " in the manual's synopsis";
  }
  for (const core::Option& option : core::options()) {
    const std::string name(option.name);
    // With "-h, " in front, --help is indented by two spaces and the others by six, so all the
    // long names start in the same column.
    const std::string lead = (name == "--help" ? "  -h, " : "      ") + name +
                             (option.argument.empty() ? "" : " " + std::string(option.argument));
    const std::string line = entry(lead);
    // A help text with a placeholder is compared only up to its first brace, as the help may print
    // something else from there on. Without a brace, find gives npos and substr keeps the whole
    // text.
    const std::string_view help = option.help.substr(0, option.help.find('{'));
    EXPECT_NE(line.find(help), std::string::npos) << name << " described: " << line;
    if (option.verbs != core::Alone) {
      EXPECT_NE(line.find("[" + core::verb_names(option.verbs) + "]"), std::string::npos)
          << name << " with its verbs: " << line;
    }
    std::string roff;  // "--refresh-timeout" as roff writes it: \-\-refresh\-timeout
    for (const char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    if (option.verbs != core::Alone) {
      EXPECT_NE(manual.find(".RB [ " + roff), std::string::npos) << name << " in the synopsis";
    }
    // The macro follows the option's form: .BI alternates bold and italic for an option with an
    // argument, .B sets a plain one in bold, and .BR lets the comma after -h stay in roman type.
    const std::string item = name == "--help"          ? ".BR \\-h \", \" "
                             : option.argument.empty() ? ".B "
                                                       : ".BI ";
    EXPECT_NE(manual.find("\n.TP\n" + item + roff), std::string::npos) << name << " in OPTIONS";
    // An option with an empty module name is skipped; the others must appear as an indented key
    // ending in a colon.
    if (!option.module.empty()) {
      EXPECT_NE(module.find("  " + std::string(option.module) + ":"), std::string::npos)
          << option.module << " in the module's documentation";
    }
  }
  // The searches for codes start at this heading, so a number earlier in the help cannot satisfy
  // them.
  const size_t exits = joined.find("\nExit status:\n");
  ASSERT_NE(exits, std::string::npos);
  std::set<int> codes;
  for (const core::ExitStatus& status : core::exit_statuses()) {
    EXPECT_TRUE(codes.insert(status.code).second) << status.code << " twice";
    EXPECT_NE(
        joined.find("\n  " + std::to_string(status.code) + "    " + std::string(status.meaning),
                    exits),
        std::string::npos)
        << status.code << " in --help";
    EXPECT_NE(manual.find(".TP\n.B " + std::to_string(status.code) + "\n"), std::string::npos)
        << status.code << " in the manual's EXIT STATUS";
  }
  // The check in the other direction: each result listed must map to a code in the table. The list
  // is written by hand, so a new Result value is covered only once it is added here.
  for (const core::Result result :
       {core::Result::Ok, core::Result::Refused, core::Result::WriteFailed,
        core::Result::RefreshFailed, core::Result::UpdateFailed, core::Result::Busy,
        core::Result::Interrupted, core::Result::NeedsRoot})
    EXPECT_EQ(codes.count(core::exit_status(result)), 1u) << core::status_name(result);
  // Searched in joined, where a phrase that the help breaks over two lines is whole again.
  EXPECT_NE(joined.find("(" + std::string(core::kScriptRefreshWords) + ")"), std::string::npos);
  EXPECT_NE(joined.find("(" + std::string(core::kUpdateWords) + ")"), std::string::npos);
  // Within a terminal's 80 columns.
  for (size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
}

}  // namespace

namespace {

// What bash offers for `words` (the last one being completed) with the
// completion korvinet-apply's table makes; `program` stands for the command.
std::vector<std::string> offered(const std::string& program, std::vector<std::string> words) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "completion", core::bash_completion());
  std::string array = "'" + program + "'";
  // Single quotes let an empty word keep its place in the array, which is how bash presents
  // completion after a space. A word that itself holds a single quote would break the script.
  for (const std::string& w : words) array += " '" + w + "'";
  // Sets by hand what bash sets before it calls a completion function. The program takes index 0,
  // so the last word's index equals words.size(): {"stable", "--ch"} makes an array of three with
  // COMP_CWORD=2.
  testing_support::write_file(
      dir / "run", ". " + dir / "completion" + "\nCOMP_WORDS=(" + array +
                       ")\nCOMP_CWORD=" + std::to_string(words.size()) +
                       "\n_korvinet_apply\nprintf '%s\\n' \"${COMPREPLY[@]}\" >" + dir / "out\n");
  EXPECT_EQ(std::system(("bash " + dir / "run").c_str()), 0);
  std::vector<std::string> out;
  // With no candidates, printf still runs its format once and writes a bare newline, so empty
  // lines are dropped to give an empty result.
  std::istringstream in(testing_support::read_file(dir / "out"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace

// The completion offers the verbs, then each verb's own options from the
// table, nothing for a value, and for frozen the branches status lists.
TEST(Options, TheCompletionFollowsTheTable) {
  testing_support::TempDir dir;
  core::HostPaths host = testing_support::host_paths(dir);
  testing_support::write_file(host.version, "1.8.5\n");
  testing_support::write_file(host.build, "1.8.5.1\n");
  // The JSON comes from host_status and status_json rather than from a written sample, so a change
  // of format that the completion cannot read shows up here.
  testing_support::write_file(dir / "status.json",
                              core::status_json(core::host_status(host), host) + "\n");
  const std::string program = dir / "korvinet-apply";
  // The script prints the saved status only for exactly "status --json"; other arguments get no
  // output and a failing exit status.
  testing_support::write_file(
      program, "#!/bin/sh\n[ \"$*\" = 'status --json' ] && cat " + dir / "status.json" + "\n");
  ::chmod(program.c_str(), 0755);

  // The verbs field is a set of bits, so an option that goes with several verbs turns up in the
  // list of each.
  const auto options_of = [](unsigned verb) {
    std::vector<std::string> out;
    for (const core::Option& option : core::options())
      if (option.verbs & verb) out.emplace_back(option.name);
    return out;
  };
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> expected;
  };
  // By default bash splits words at "=", so --wait=5 arrives as --wait, = and 5; the cases with a
  // lone "=" follow that form. In the last case an option stands between frozen and its branch,
  // and the branch must still be recognised.
  const Case cases[] = {
      {{""}, {"stable", "frozen", "restore", "status"}},
      {{"st"}, {"stable", "status"}},
      {{"--"}, {"--help", "--version"}},
      {{"restore", ""}, options_of(core::ForRestore)},
      {{"status", "--"}, {"--json"}},
      {{"stable", "--ch"}, {"--check"}},
      {{"stable", "--wait", ""}, {}},
      {{"stable", "--mirror", "="}, {}},
      {{"stable", "--wait", "5", "--refresh"}, {"--refresh", "--refresh-timeout"}},
      {{"stable", "--wait", "=", "5", "--up"}, {"--update"}},
      {{"frozen", ""}, core::branches_for("1.8.5")},
      {{"frozen", "--json", "1.8.6", "--dis"}, {"--disable-other-vendor-entries"}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    std::vector<std::string> got = offered(program, c.words);
    std::vector<std::string> want = c.expected;
    // Order is not checked, only content. Sorting keeps duplicates, so a candidate offered twice
    // still fails.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << line;
  }
}
