// The window and korvinet-apply are one program with two faces: the same
// situation, each face in its own simulated host, must end with the same
// messages, the same source list and .save, and the same commands run.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <sstream>

#include "e2e/harness.h"
#include "support/audit_fields.h"
#include "support/fixtures.h"

namespace {

using testing_support::message;

using e2e::kFrozenDone;
using e2e::kNoBranch;
using e2e::kStableDone;
using e2e::run_korvinet;
using e2e::RunResult;
using testing_support::expected_list;
using testing_support::kOldList;

const std::string kNoSave = "(none)";
// The refresh as the window's terminal runs it; korvinet-apply runs
// apt-get's (kScriptRefresh) in its place.
const std::string kRefresh = "apt update --error-on=any";
const std::string kScriptRefresh = "apt-get update --error-on=any";
const std::string kUpdate = "astra-update -A -r -T";

// Root reads anything: drop the capabilities that let it, as the program
// would meet a file it may not read.
const std::vector<std::string> kUnprivileged = {
    "setpriv", "--bounding-set=-dac_override,-dac_read_search", "--inh-caps=-all", "--"};

struct Situation {
  const char* name;
  std::vector<std::string> simhost = {};
  std::vector<std::string> wrapper = {};
  std::string choose =
      "";               // the window's choice before Button1; "" keeps the preselected frozen one
  bool update = false;  // then Button2
  std::vector<std::string> args;  // korvinet-apply's
  int exit = 0;                   // korvinet-apply's status
  std::vector<std::string> messages;
  std::string unreadable = "";  // a release file that cannot be read, reported before anything else
  std::string list = kOldList, save = kNoSave;  // afterwards; kNoSave: there is none
  std::vector<std::string> commands = {};
  // Only where the window cannot be given the same input (it offers no
  // branch for a release outside the table, so it cannot be asked for one),
  // or where the faces answer differently (the window offers the update
  // after a failed refresh, korvinet-apply does not update; korvinet-apply's
  // text says when the list was left as it was).
  std::vector<std::string> window_messages = {};
  std::vector<std::string> window_commands = {};
  // The window's lines in the system log, as "ACTION BEFORE>AFTER RESULT";
  // korvinet-apply's the same unless `apply_audit` says otherwise (it logs
  // the activation it refuses on a host that is not one, which the window
  // never starts).
  std::vector<std::string> audit = {};
  std::optional<std::vector<std::string>> apply_audit = std::nullopt;
};

// A run's audit lines, summed up as in kWindowAudit, each checked to come
// from `face`.
std::vector<std::string> audit_summary(const RunResult& run, const std::string& face) {
  std::vector<std::string> summary;
  for (const std::string& line : run.audit()) {
    std::map<std::string, std::string> f = testing_support::audit_fields(line);
    EXPECT_EQ(f["face"], face) << line;
    summary.push_back(line.substr(0, line.find(' ')) + " " + f["before"] + ">" + f["after"] + " " +
                      f["result"]);
  }
  return summary;
}

// Test names and failure messages show the situation by its name.
void PrintTo(const Situation& s, std::ostream* out) { *out << s.name; }

std::string window_actions(const Situation& s) {
  if (s.exit == 3 && s.messages == std::vector<std::string>{message("no-os")} &&
      s.name == std::string("no OS version file"))
    return "dialog:ok";  // it ends before its window is shown
  return std::string(s.unreadable.empty() ? "" : "dialog:ok;") + "shown;" + s.choose +
         "click:Button1;dialog:ok;" + (s.update ? "click:Button2;dialog:ok;" : "") + "dump;close";
}

// The commands korvinet-apply runs for those the window runs.
std::vector<std::string> as_apply_runs(std::vector<std::string> commands) {
  for (std::string& c : commands)
    if (c == kRefresh) c = kScriptRefresh;
  return commands;
}

// What ran, without the terminal that ran it.
std::vector<std::string> commands_run(const RunResult& run) {
  std::vector<std::string> ran;
  for (const std::string& c : run.commands())
    if (c.rfind("fly-term ", 0) != 0) ran.push_back(c);
  return ran;
}

std::string save_after(const RunResult& run) {
  return run.has_after("sources.list.save") ? run.after("sources.list.save") : kNoSave;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

using e2e::has_line;

std::vector<Situation> situations() {
  const std::string old_save = "deb https://deb.example.org/debian bullseye main\n";
  return {
      {.name = "no OS version file",
       .simhost = {"--remove", "/etc/astra_version"},
       .choose = "click:RadioButton1;",
       .args = {"stable", "--refresh"},
       .exit = 3,
       .messages = {message("no-os")},
       .audit = {},
       .apply_audit = std::vector<std::string>{"activate other>other refused"}},
      {.name = "unreadable OS version file",
       .simhost = {"--setup", "chmod 000 /etc/astra_version"},
       .wrapper = kUnprivileged,
       .choose = "click:RadioButton1;",
       .args = {"stable", "--refresh"},
       .messages = {kStableDone},
       .unreadable = "/etc/astra_version",
       .list = expected_list(""),
       .save = kOldList,
       .commands = {kRefresh},
       .audit = {"activate other>stable ok"}},
      {.name = "unreadable build version file",
       .simhost = {"--setup", "chmod 000 /etc/astra/build_version"},
       .wrapper = kUnprivileged,
       .choose = "click:RadioButton1;",
       .args = {"stable", "--refresh"},
       .messages = {kStableDone},
       .unreadable = "/etc/astra/build_version",
       .list = expected_list(""),
       .save = kOldList,
       .commands = {kRefresh},
       .audit = {"activate other>stable ok"}},
      {.name = "frozen without a branch",
       .choose = "select:ComboBox1:0;",
       .args = {"frozen", "--refresh"},
       .exit = 3,
       .messages = {kNoBranch},
       .audit = {"activate other>other refused"}},
      {.name = "a branch not offered for the release",
       .simhost = {"--put", "/etc/astra_version=1.8.0\\n"},
       .args = {"frozen", e2e::kRelease, "--refresh"},
       .exit = 3,
       .messages = {message("none-offered", {{"branch", e2e::kRelease}, {"version", "1.8.0"}})},
       .window_messages = {kNoBranch},
       .audit = {"activate other>other refused"}},
      // A host on another release is not moved to 1.8's repositories: the
      // window shows it as it is, and refuses the click.
      {.name = "a 1.7 host",
       .simhost = {"--put", "/etc/astra_version=1.7.5\n", "--put",
                   "/etc/astra/build_version=1.7.5.16\n"},
       .choose = "click:RadioButton1;",
       .args = {"stable", "--refresh"},
       .exit = 3,
       .messages = {message("no-os")},
       .audit = {"activate other>other refused"}},
      {.name = "a 2.12 host",
       .simhost = {"--put", "/etc/astra_version=2.12\n"},
       .choose = "click:RadioButton1;",
       .args = {"stable", "--refresh", "--update"},
       .exit = 3,
       .messages = {message("no-os")},
       .audit = {"activate other>other refused"}},
      {.name = "an empty OS version",
       .simhost = {"--put", "/etc/astra_version=\n"},
       .choose = "click:RadioButton1;",
       .args = {"stable", "--refresh"},
       .exit = 3,
       .messages = {message("no-os")},
       .audit = {"activate other>other refused"}},
      {.name = "a later 1.8 update than the table's",
       .simhost = {"--put", "/etc/astra_version=1.8.8\n", "--put",
                   "/etc/astra/build_version=1.8.8.1\n"},
       .choose = "click:RadioButton1;",
       .args = {"stable", "--refresh"},
       .messages = {kStableDone},
       .list = expected_list(""),
       .save = kOldList,
       .commands = {kRefresh},
       .audit = {"activate other>stable ok"}},
      {.name = "/etc/apt read-only",
       .simhost = {"--tool", "etc-apt=read-only"},
       .args = {"frozen", e2e::kRelease, "--refresh"},
       .exit = 4,
       .messages = {message("write-failed",
                            {{"path", "/etc/apt/sources.list"}, {"reason", "Access denied"}})},
       .audit = {"activate other>other write-failed"}},
      {.name = "an unchanged list",
       .simhost = {"--put", "/etc/apt/sources.list=" + expected_list(""), "--setup",
                   "printf 'deb https://deb.example.org/debian bullseye main\\n' "
                   ">/etc/apt/sources.list.save"},
       .choose = "click:RadioButton1;",
       .args = {"stable", "--refresh"},
       .messages = {kStableDone, message("nothing-changed")},
       .list = expected_list(""),
       .save = old_save,
       .commands = {kRefresh},
       .window_messages = {kStableDone},
       .audit = {"activate stable>stable ok"}},
      {.name = "a changed list",
       .args = {"frozen", e2e::kRelease, "--refresh"},
       .messages = {kFrozenDone},
       .list = expected_list(e2e::kRelease),
       .save = kOldList,
       .commands = {kRefresh},
       .audit = {std::string("activate other>frozen:") + e2e::kRelease + " ok"}},
      {.name = "the refresh failing",
       .simhost = {"--tool", "apt=fail"},
       .choose = "click:RadioButton1;",
       .args = {"stable", "--refresh"},
       .exit = 5,
       .messages = {message("activated-refresh-failed",
                            {{"subtree", "stable"}, {"note", "код 100"}})},
       .list = expected_list(""),
       .save = kOldList,
       .commands = {kRefresh},
       .audit = {"activate other>stable refresh-failed"}},
      {.name = "the update succeeding",
       .simhost = {"--tool", std::string("astra-update=release:") + e2e::kRelease + ".5"},
       .update = true,
       .args = {"frozen", e2e::kRelease, "--refresh", "--update"},
       .messages = {kFrozenDone, message("update-done")},
       .list = expected_list(e2e::kRelease),
       .save = kOldList,
       .commands = {kRefresh, kUpdate},
       .audit = {std::string("activate other>frozen:") + e2e::kRelease + " ok",
                 std::string("update frozen:") + e2e::kRelease + ">frozen:" + e2e::kRelease +
                     " ok"}},
      {.name = "the update failing",
       .simhost = {"--tool", "astra-update=fail:3"},
       .update = true,
       .args = {"frozen", e2e::kRelease, "--refresh", "--update"},
       .exit = 6,
       .messages = {kFrozenDone, message("update-failed", {{"note", "код 3"}})},
       .list = expected_list(e2e::kRelease),
       .save = kOldList,
       .commands = {kRefresh, kUpdate},
       .audit = {std::string("activate other>frozen:") + e2e::kRelease + " ok",
                 std::string("update frozen:") + e2e::kRelease + ">frozen:" + e2e::kRelease +
                     " update-failed"}},
      {.name = "the update asked after a failed refresh",
       .simhost = {"--tool", "apt=fail"},
       .choose = "click:RadioButton1;",
       .update = true,
       .args = {"stable", "--refresh", "--update"},
       .exit = 5,
       .messages = {message("activated-refresh-failed",
                            {{"subtree", "stable"}, {"note", "код 100"}})},
       .list = expected_list(""),
       .save = kOldList,
       .commands = {kRefresh},
       .window_messages = {message("activated-refresh-failed",
                                   {{"subtree", "stable"}, {"note", "код 100"}}),
                           message("update-done")},
       .window_commands = {kRefresh, kUpdate},
       .audit = {"activate other>stable refresh-failed", "update stable>stable ok"},
       .apply_audit = std::vector<std::string>{"activate other>stable refresh-failed"}},
  };
}

class BothFaces : public ::testing::TestWithParam<Situation> {};

TEST_P(BothFaces, SameSituationSameEnd) {
  const Situation& s = GetParam();
  {
    // The window.
    const RunResult window =
        run_korvinet({.simhost = s.simhost, .actions = window_actions(s), .wrapper = s.wrapper});
    ASSERT_EQ(window.exit_code, 0) << window.transcript();
    std::vector<std::string> shown, errors;
    for (const e2e::Event& d : window.dialogs())
      (d["icon"] == "error" ? errors : shown).push_back(d["text"]);
    EXPECT_EQ(shown, s.window_messages.empty() ? s.messages : s.window_messages)
        << window.transcript();
    EXPECT_EQ(errors, s.unreadable.empty()
                          ? std::vector<std::string>{}
                          : std::vector<std::string>{e2e::error_dialog_text("Access denied.")});
    EXPECT_EQ(window.after("sources.list"), s.list);
    EXPECT_EQ(save_after(window), s.save);
    EXPECT_EQ(commands_run(window), s.window_commands.empty() ? s.commands : s.window_commands)
        << window.transcript();
    EXPECT_EQ(audit_summary(window, "window"), s.audit) << window.transcript();

    // korvinet-apply, directly in the same kind of host.
    const RunResult apply = run_korvinet({.simhost = s.simhost,
                                          .display = false,
                                          .wrapper = s.wrapper,
                                          .program = KORVINET_APPLY,
                                          .args = s.args});
    EXPECT_EQ(apply.exit_code, s.exit) << apply.transcript();
    if (s.exit == 0) {
      EXPECT_EQ(lines(apply.output), s.messages) << apply.transcript();
    } else {
      EXPECT_EQ(apply.output, "");
      for (const std::string& m : s.messages)
        EXPECT_TRUE(has_line(apply.errors, m)) << m << "\n" << apply.transcript();
    }
    if (!s.unreadable.empty()) {
      EXPECT_TRUE(has_line(apply.errors, message("read-failed", {{"path", s.unreadable},
                                                                 {"reason", "Access denied"}})))
          << apply.transcript();
    }
    EXPECT_EQ(apply.after("sources.list"), s.list);
    EXPECT_EQ(save_after(apply), s.save);
    EXPECT_EQ(commands_run(apply), as_apply_runs(s.commands)) << apply.transcript();
    EXPECT_EQ(audit_summary(apply, "korvinet-apply"), s.apply_audit.value_or(s.audit))
        << apply.transcript();
  }
}

INSTANTIATE_TEST_SUITE_P(Situations, BothFaces, ::testing::ValuesIn(situations()),
                         [](const ::testing::TestParamInfo<Situation>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// korvinet-apply's own words: a site mirror's address given wrongly is a
// usage error or a refusal, and the list stays as it was; a good one gives
// the entries at the mirror.
TEST(ApplyCommandLine, TheMirrorsAddress) {
  const std::string mirror = "http://mirror.example.org/astra";
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string list, errors;  // the list afterwards; a line standard error must hold
  };
  const Case cases[] = {
      {{"stable", "--mirror"},
       2,
       kOldList,
       message("option-wants-value", {{"option", "--mirror"},
                                      {"argument", "URL"},
                                      {"expects", "an http:// or https:// address"}})},
      {{"restore", "--mirror", mirror},
       2,
       kOldList,
       message("option-not-for-verb",
               {{"option", "--mirror"}, {"verb", "restore"}, {"verbs", "stable, frozen"}})},
      {{"stable", "--mirror", mirror + " 1.8_x86-64 main"},
       3,
       kOldList,
       message("bad-mirror", {{"url", mirror + " 1.8_x86-64 main"},
                              {"reason", message("mirror-bad-character", {{"char", " "}})}})},
      {{"frozen", e2e::kRelease, "--mirror=" + mirror},
       0,
       expected_list(e2e::kRelease, mirror),
       ""},
  };
  for (const Case& c : cases) {
    const RunResult apply =
        run_korvinet({.display = false, .program = KORVINET_APPLY, .args = c.args});
    EXPECT_EQ(apply.exit_code, c.exit) << apply.transcript();
    EXPECT_EQ(apply.after("sources.list"), c.list) << apply.transcript();
    if (!c.errors.empty()) {
      EXPECT_TRUE(has_line(apply.errors, c.errors)) << apply.transcript();
    }
  }
}

}  // namespace
