// korvinet-apply as a command of Debian's behaves: its version and help, a
// usage error that names the bad value, a run without root, output it could
// not write; what it refuses and says, to a person and to a script.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/branches.h"
#include "core/options.h"
#include "e2e/harness.h"
#include "support/audit_fields.h"
#include "support/fixtures.h"

namespace {

using e2e::has_line;
using e2e::kLeftover;
using e2e::kLeftoverFile;
using e2e::kRelease;
using e2e::RunResult;
using testing_support::expected_list;
using testing_support::kOldList;
using testing_support::message;

// Second line of a usage error, after the one naming what was wrong; the rows with exit code 2
// expect both.
const std::string kTryHelp = message("try-help");
// Another user than root, with no capability left.
const std::vector<std::string> kNotRoot = {"setpriv",        "--reuid=65534",   "--regid=65534",
                                           "--clear-groups", "--inh-caps=-all", "--"};
// Standard output on a device that is always full.
const std::vector<std::string> kFullOutput = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};

// Runs the command without a display. The wrapper is a command line put in front of the program:
// kNotRoot ends in "--" so that the program follows it, and the shell in kFullOutput receives the
// program as $0 and its arguments as $@.
RunResult apply(const std::vector<std::string>& args, std::vector<std::string> simhost = {},
                std::vector<std::string> wrapper = {}) {
  return e2e::run_korvinet({.simhost = std::move(simhost),
                            .display = false,
                            .wrapper = std::move(wrapper),
                            .program = KORVINET_APPLY,
                            .args = args});
}

// The audit lines' results, in order.
std::vector<std::string> audited_results(const RunResult& r) {
  // audit() gives each line from the value of its action onwards, so the key is put back before
  // the fields are parsed. A line without a result adds an empty string instead of being skipped,
  // which keeps the number of lines visible to the caller.
  std::vector<std::string> out;
  for (const std::string& line : r.audit())
    out.push_back(testing_support::audit_fields(" action=" + line)["result"]);
  return out;
}

TEST(CommandLine, TheConventionsOfDebiansTools) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> wrapper;
    int exit;
    std::string output;               // all of standard output; "*" for anything
    std::vector<std::string> errors;  // lines standard error holds
    std::vector<std::string> audit;   // the audit lines' results
    // Rows that leave the sources alone can omit this last member; only a row that activates has
    // to set it.
    std::string list = kOldList;      // afterwards
  };
  const std::string verbs = "stable, frozen BRANCH, restore or status";
  // Usage errors, help and status leave no audit line, whereas a run refused for lack of root
  // does, even with --check. The run to a full disk exits with 1 although its audit result is ok
  // and the stable list is in place: that code tells of the lost report, not of an undone
  // activation.
  const Case cases[] = {
      {"--version",
       {"--version"},
       {},
       0,
       "korvinet-apply (Korvinet) " KORVINET_VERSION "\n",
       {},
       {}},
      {"--help", {"--help"}, {}, 0, core::help_text(), {}, {}},
      {"-h after a verb", {"stable", "-h"}, {}, 0, core::help_text(), {}, {}},
      {"a bad value",
       {"stable", "--wait", "abc"},
       {},
       2,
       "",
       {message("option-bad-value", {{"option", "--wait"},
                                     {"argument", "SECONDS"},
                                     {"expects", "whole seconds from 0 to 86400"},
                                     {"value", "abc"}}),
        kTryHelp},
       {}},
      {"an option of another verb",
       {"status", "--check"},
       {},
       2,
       "",
       {message("option-not-for-verb",
                {{"option", "--check"}, {"verb", "status"}, {"verbs", "stable, frozen, restore"}}),
        kTryHelp},
       {}},
      {"a verb mistyped",
       {"stabel", "--refresh"},
       {},
       2,
       "",
       {message("unknown-verb", {{"verb", "stabel"}, {"verbs", verbs}}), kTryHelp},
       {}},
      {"not root",
       {"stable", "--refresh"},
       kNotRoot,
       9,
       "",
       {message("needs-root")},
       {"needs-root"}},
      {"not root, only checking",
       {"stable", "--check"},
       kNotRoot,
       9,
       "",
       {message("needs-root")},
       {"needs-root"}},
      {"not root, only looking", {"status"}, kNotRoot, 0, "*", {}, {}},
      {"status to a full disk",
       {"status", "--json"},
       kFullOutput,
       1,
       "",
       {message("write-error", {{"reason", "No space left on device"}})},
       {}},
      {"a run to a full disk: done, its report lost",
       {"stable", "--json"},
       kFullOutput,
       1,
       "",
       {message("write-error", {{"reason", "No space left on device"}})},
       {"ok"},
       expected_list("")},
      {"--help to a full disk",
       {"--help"},
       kFullOutput,
       1,
       "",
       {message("write-error", {{"reason", "No space left on device"}})},
       {}},
  };
  for (const Case& c : cases) {
    const RunResult r = apply(c.args, {}, c.wrapper);
    EXPECT_EQ(r.exit_code, c.exit) << c.name << "\n" << r.transcript();
    if (c.output != "*") {
      EXPECT_EQ(r.output, c.output) << c.name;
    }
    // Only the expected lines are looked for, so a failing run may say more on standard error. A
    // row that succeeds has to be silent there, as checked next.
    for (const std::string& line : c.errors)
      EXPECT_TRUE(has_line(r.errors, line)) << c.name << ": " << line << "\n" << r.transcript();
    if (c.errors.empty() && c.exit == 0) {
      EXPECT_EQ(r.errors, "") << c.name;
    }
    // The whole list is compared, so an empty one demands that no audit line was written.
    EXPECT_EQ(audited_results(r), c.audit) << c.name << "\n" << r.transcript();
    EXPECT_EQ(r.after("sources.list"), c.list) << c.name;
    EXPECT_TRUE(r.commands().empty()) << c.name << "\n" << r.transcript();
  }
}

// Each refused run leaves its audit line: who, what was asked, why.
TEST(CommandLine, EveryRefusedRunIsAudited) {
  struct Case {
    const char* name;
    std::vector<std::string> simhost;
    std::vector<std::string> args;
    std::vector<std::string> wrapper;
    int exit;
    std::string result;
  };
  // Each row is stopped by a different obstacle and has its own exit code. With /run read-only the
  // lock file's directory cannot be written, yet the audit line is still expected. In the busy row
  // --wait 1 limits the wait to one second, so the run gives up while the lock is still held.
  const Case cases[] = {
      {"not root", {}, {"frozen", kRelease}, kNotRoot, 9, "needs-root"},
      {"/run read-only",
       {"--setup", "mount -o remount,ro /run"},
       {"frozen", kRelease},
       {},
       4,
       "write-failed"},
      {"another run holds the host past the wait",
       e2e::lock_held("/run/korvinet.lock", 60, "korvinet-apply"),
       {"frozen", kRelease, "--wait", "1"},
       {},
       7,
       "busy"},
      {"a host that is not on 1.8",
       {"--put", "/etc/astra_version=1.7.5\\n"},
       {"frozen", kRelease},
       {},
       3,
       "refused"},
  };
  for (const Case& c : cases) {
    const RunResult r = apply(c.args, c.simhost, c.wrapper);
    EXPECT_EQ(r.exit_code, c.exit) << c.name << "\n" << r.transcript();
    // Exactly one line: a second would mean the refusal was recorded twice, and with none the
    // index below would be out of range.
    ASSERT_EQ(r.audit().size(), 1u) << c.name << "\n" << r.transcript();
    // Not const, because operator[] inserts a missing key. An absent user or message then reads as
    // empty and fails its check.
    std::map<std::string, std::string> f = testing_support::audit_fields(" action=" + r.audit()[0]);
    EXPECT_EQ(f["action"], "activate") << c.name;
    EXPECT_EQ(f["face"], "korvinet-apply") << c.name;
    // The choice is recorded as the verb and the branch joined by a colon.
    EXPECT_EQ(f["chosen"], "frozen:" + kRelease) << c.name;
    EXPECT_EQ(f["result"], c.result) << c.name;
    EXPECT_FALSE(f["user"].empty()) << c.name;
    EXPECT_FALSE(f["message"].empty()) << c.name;
    EXPECT_EQ(r.after("sources.list"), kOldList) << c.name;
  }
}

// A host on another release is refused before anything, and nothing runs
// (the window's face: faces_test). Restore, which only goes back, is not.
TEST(CommandLine, ReleasesOtherThanOnePointEightAreRefused) {
  // An older release, one with another numbering, and a file holding just a newline.
  for (const char* version : {"1.7.5", "2.12", ""}) {
    const std::vector<std::string> host = {"--put",
                                           std::string("/etc/astra_version=") + version + "\\n"};
    // The first element spells out its type because a bare braced list gives the loop nothing to
    // deduce from; the second converts to it. One asks for the refresh and the update, the other
    // only for a check, and both must be refused alike.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"stable", "--refresh", "--update"},
          {"frozen", kRelease, "--check"}}) {
      const RunResult r = apply(args, host);
      EXPECT_EQ(r.exit_code, 3) << version << " " << args[0] << "\n" << r.transcript();
      EXPECT_TRUE(has_line(r.errors, message("no-os"))) << version << "\n" << r.transcript();
      EXPECT_TRUE(r.commands().empty()) << version << "\n" << r.transcript();
      EXPECT_EQ(r.after("sources.list"), kOldList) << version;
    }
  }
  // Any 1.8 release should pass, not just the one installed by default: 1.8.8 is accepted.
  const RunResult later = apply({"stable"}, {"--put", "/etc/astra_version=1.8.8\\n"});
  EXPECT_EQ(later.exit_code, 0) << later.transcript();
  EXPECT_EQ(later.after("sources.list"), expected_list(""));
}

// The leftover entry would break the pin: the update is refused before
// anything, the refusal said before any other line; turned off, it runs.
TEST(CommandLine, AnUpdateThatWouldLeaveTheBranchIsRefused) {
  const std::vector<std::string> host = {"--put", kLeftover + "=" + kLeftoverFile};
  const std::string refusal =
      message("update-would-leave-branch",
              {{"where", kLeftover + ":1"}, {"subtree", "stable"}, {"branch", kRelease}});
  RunResult r = apply({"frozen", kRelease, "--refresh", "--update"}, host);
  EXPECT_EQ(r.exit_code, 3) << r.transcript();
  // All of standard error is compared, so the refusal is the first line and also the only one.
  EXPECT_EQ(r.errors, refusal + "\n") << r.transcript();
  EXPECT_TRUE(r.commands().empty()) << "the updater never started\n" << r.transcript();
  EXPECT_EQ(r.after("sources.list"), kOldList);

  // The option turns off the entry that caused the refusal, so the same request now goes through.
  // The commands are recorded without the terminal call the window makes, and the refresh uses
  // apt-get.
  r = apply({"frozen", kRelease, "--refresh", "--update", "--disable-other-vendor-entries"}, host);
  EXPECT_EQ(r.exit_code, 0) << r.transcript();
  EXPECT_EQ(r.commands(),
            (std::vector<std::string>{"apt-get update --error-on=any", "astra-update -A -r -T"}))
      << r.transcript();
  // Without the update, the warning comes first, before the refresh's lines.
  r = apply({"frozen", kRelease, "--refresh"}, host);
  EXPECT_EQ(r.exit_code, 0) << r.transcript();
  // Same fields as the refusal but another message: without --update nothing would leave the
  // branch at once, so the run goes on and exits with 0.
  const std::string warning =
      message("entry-leaves-branch",
              {{"where", kLeftover + ":1"}, {"subtree", "stable"}, {"branch", kRelease}});
  // Only the beginning is compared, because the refresh may write its own lines after the warning.
  EXPECT_TRUE(r.errors.starts_with(warning + "\n")) << r.transcript();
}

// A command that never started says so, with why, in both faces.
TEST(CommandLine, ACommandThatNeverStartedSaysWhy) {
  // This note is itself a message, placed inside the update-failed one, and both faces must word
  // it the same.
  const std::string note =
      message("note-not-started-because", {{"reason", "astra-update: No such file or directory"}});
  const RunResult r = apply({"frozen", kRelease, "--update"}, {"--tool", "astra-update=missing"});
  EXPECT_EQ(r.exit_code, 6) << r.transcript();
  EXPECT_TRUE(has_line(r.errors, message("update-failed", {{"note", note}}))) << r.transcript();

  // The window has to activate first, since its update button is disabled until then. Its own exit
  // code stays 0: the failure is told in the box, where korvinet-apply returns 6.
  const RunResult window = e2e::run_korvinet(
      {.simhost = {"--tool", "astra-update=missing"},
       .actions = "shown;click:Button1;dialog:ok;click:Button2;dialog:ok;dump;close"});
  ASSERT_EQ(window.exit_code, 0) << window.transcript();
  EXPECT_EQ(
      window.dialog_texts(),
      (std::vector<std::string>{e2e::kFrozenDone, message("update-failed", {{"note", note}})}))
      << window.transcript();
}

// Scripts match keys, not sentences: each message, warning and note of the
// JSON carries its key; a refused branch names those offered, and status
// lists them too.
TEST(CommandLine, TheJsonCarriesEachMessagesKey) {
  // Three runs on one host, one after the other. They are joined by semicolons, not &&, because a
  // refused run exits with a non-zero code and must not stop the next. The output goes to the
  // state directory, where the test finds it afterwards as r.state_dir.
  const std::string script = std::string(KORVINET_APPLY) + " frozen " + kRelease +
                             " --refresh --json >\"$SIMHOST_STATE/a.json\"; " + KORVINET_APPLY +
                             " frozen 9.9.9 --json >\"$SIMHOST_STATE/b.json\"; " + KORVINET_APPLY +
                             " status --json >\"$SIMHOST_STATE/c.json\"";
  // The apt setting covers apt-get as well, so the refresh of the first run fails and its note is
  // the one about an exit code.
  const RunResult r = e2e::run_korvinet(
      {.simhost = {"--put", kLeftover + "=" + kLeftoverFile, "--tool", "apt=fail"},
       .display = false,
       .program = "/bin/sh",
       .args = {"-c", script}});
  // The script gets the state directory as its first argument and the expected branches as the
  // second. A failed assert prints the object concerned and makes Python exit with a non-zero
  // code, which is what the check on std::system sees.
  const std::string check =
      "/usr/bin/python3 -c \"import json, sys\n"
      "d = [json.load(open(sys.argv[1] + n)) for n in ('/a.json', '/b.json', '/c.json')]\n"
      "assert d[0]['message_id'] == 'activated-refresh-failed', d[0]\n"
      "assert d[0]['message_ids'] == ['activated-refresh-failed'], d[0]\n"
      "assert d[0]['warning_ids'] == ['entry-leaves-branch'], d[0]\n"
      "assert d[0]['refresh']['note_id'] == 'note-code', d[0]\n"
      "assert d[1]['status'] == 'refused' and d[1]['message_id'] == 'not-offered', d[1]\n"
      "assert d[1]['message'].endswith(sys.argv[2] + '.'), d[1]\n"
      "assert ', '.join(d[2]['branches']) == sys.argv[2], d[2]\n"
      "assert 'status-branches' in d[2]['message_ids'], d[2]\n"
      "\" " +
      r.state_dir + " '" +
      [] {
        // Builds the list the way the refusal words it, separated by a comma and a space, so two
        // branches A and B give "A, B". It is quoted in the command because of those spaces.
        std::string out;
        for (const std::string& b : core::branches_for(kRelease))
          out += (out.empty() ? "" : ", ") + b;
        return out;
      }() +
      "'";
  EXPECT_EQ(std::system(check.c_str()), 0) << r.transcript();
}

// The text says when nothing changed; --diff shows what a check would
// change, the same as the run then changes, and patch makes the files of
// the one from the other.
TEST(CommandLine, TheTextSaysWhatChanged) {
  // The host already has the stable list, so the activation succeeds with nothing to write and
  // adds a line saying so.
  RunResult r = apply({"stable"}, {"--put", "/etc/apt/sources.list=" + expected_list("")});
  EXPECT_EQ(r.exit_code, 0) << r.transcript();
  EXPECT_EQ(r.output, message("activated", {{"subtree", "stable"}}) + "\n" +
                          message("nothing-changed") + "\n");

  // The check must come first: after the real run the files would already be changed and its diff
  // would be empty. The leftover entry is copied to the state directory so that its final text can
  // be read from here.
  const std::string script =
      std::string(KORVINET_APPLY) + " frozen " + kRelease +
      " --disable-other-vendor-entries --check --diff >\"$SIMHOST_STATE/check.diff\" && " +
      KORVINET_APPLY + " frozen " + kRelease +
      " --disable-other-vendor-entries --diff >\"$SIMHOST_STATE/run.out\" && cp " + kLeftover +
      " \"$SIMHOST_STATE/entry-after\"";
  r = e2e::run_korvinet({.simhost = {"--put", kLeftover + "=" + kLeftoverFile},
                         .display = false,
                         .program = "/bin/sh",
                         .args = {"-c", script}});
  ASSERT_EQ(r.exit_code, 0) << r.transcript();
  // Each: the diff, then the message.
  const auto diff_of = [&](const std::string& name, const std::string& said) {
    // Cuts the message and its newline off the end and keeps the newline that closes the diff.
    // With "d\nok\n" and the message "ok", 5 - 2 - 1 = 2 characters remain: "d\n".
    std::string text = testing_support::read_file(r.state_dir + "/" + name);
    EXPECT_TRUE(text.ends_with("\n" + said + "\n")) << text;
    return text.substr(0, text.size() - said.size() - 1);
  };
  // The check says what it will do and the run what it did, so the two outputs are comparable only
  // once their messages are cut off.
  const std::string diff = diff_of("check.diff", message("will-activate", {{"subtree", "frozen"}}));
  const std::string run = diff_of("run.out", message("activated", {{"subtree", "frozen"}}));
  EXPECT_EQ(run, diff) << "the run changed what the check said";
  EXPECT_NE(diff.find("--- " + kLeftover + "\n+++ " + kLeftover + "\n"), std::string::npos) << diff;
  // /dev/null as the old name marks a file the run creates: there was no backup before.
  EXPECT_NE(diff.find("--- /dev/null\n+++ /etc/apt/sources.list.save\n"), std::string::npos)
      << diff;
  // The files as they were, patched, are the files as the run left them.
  testing_support::TempDir root;
  // Creates etc and etc/apt on the way, so the files below have their directories.
  std::filesystem::create_directories(root / "etc/apt/sources.list.d");
  testing_support::write_file(root / "etc/apt/sources.list", kOldList);
  // kLeftover is an absolute path; the dot in front makes it relative to the temporary root.
  testing_support::write_file(root / ("." + kLeftover), kLeftoverFile);
  testing_support::write_file(root / "check.diff", diff);
  // -p1 strips the leading slash from the names in the diff, so /etc/apt/sources.list becomes
  // etc/apt/sources.list under the root. -F0 allows no fuzz: context that does not match exactly
  // makes patch fail.
  const std::string patch = "patch -s -F0 -p1 -d " + root.path() + " <" + root / "check.diff";
  ASSERT_EQ(std::system(patch.c_str()), 0) << diff;
  EXPECT_EQ(testing_support::read_file(root / "etc/apt/sources.list"), r.after("sources.list"));
  EXPECT_EQ(testing_support::read_file(root / "etc/apt/sources.list.save"),
            r.after("sources.list.save"));
  // Compared with the copy made by the script, which shows the entry as the real run left it.
  EXPECT_EQ(testing_support::read_file(root / ("." + kLeftover)),
            testing_support::read_file(r.state_dir + "/entry-after"));
}

}  // namespace
