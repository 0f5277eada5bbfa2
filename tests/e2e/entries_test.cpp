// The pin holds: a leftover entry of the vendor's stable subtree in
// sources.list.d, with the real APT in the simulated host. A frozen
// activation warns (both faces) that the update would leave the branch; with
// --disable-other-vendor-entries the entry is off and APT's candidate is the
// branch's; restore turns it on again.
#include <gtest/gtest.h>

#include "core/sources.h"
#include "e2e/harness.h"
#include "support/fixtures.h"

namespace {

using e2e::RunResult;
using testing_support::host_fact;
using testing_support::message;

using e2e::kCandidate;
using e2e::kLeftover;
using e2e::kLeftoverFile;
using e2e::kRelease;

std::string leaves(const std::string& branch) {
  return message("entry-leaves-branch",
                 {{"where", kLeftover + ":1"}, {"subtree", "stable"}, {"branch", branch}});
}

// The command after --after has its output read back as after.out. Only a test that asks for the
// candidate once, at the end, can use this; the scripted tests must ask in the middle of their
// run.
std::vector<std::string> with_leftover() {
  return {"--put", kLeftover + "=" + kLeftoverFile, "--after", kCandidate};
}

TEST(RealAptEntries, AFrozenActivationWarnsThatTheLeftoverEntryUnpinsIt) {
  const RunResult r = e2e::run_korvinet({.simhost = with_leftover(),
                                         .display = false,
                                         .timeout_seconds = 60,
                                         .real_apt = true,
                                         .program = KORVINET_APPLY,
                                         .args = {"frozen", kRelease, "--refresh"}});
  // The warning does not fail the activation: without --update the status stays 0.
  ASSERT_EQ(r.exit_code, 0) << r.transcript();
  EXPECT_TRUE(e2e::has_line(r.errors, leaves(kRelease))) << r.transcript();
  EXPECT_EQ(r.after("after.out"), host_fact("stable_version") + "\n")
      << "the leftover entry offers stable's build";
}

TEST(RealAptEntries, TurnedOffTheBranchHoldsAndRestoreTurnsItOn) {
  const std::string apply = KORVINET_APPLY;
  // Restore undoes what the first command did, so the candidate and the entry are copied into the
  // state directory between the two. The && chain makes the first failing step the script's exit
  // status.
  const std::string script =
      apply + " frozen " + kRelease +
      " --refresh --disable-other-vendor-entries --json >\"$SIMHOST_STATE/on.json\" && " +
      kCandidate + " >\"$SIMHOST_STATE/candidate\" && cp " + kLeftover +
      " \"$SIMHOST_STATE/off.list\" && " + apply +
      " restore --json >\"$SIMHOST_STATE/restore.json\" && cp " + kLeftover +
      " \"$SIMHOST_STATE/on-again.list\"";
  const RunResult r = e2e::run_korvinet({.simhost = {"--put", kLeftover + "=" + kLeftoverFile},
                                         .display = false,
                                         .timeout_seconds = 60,
                                         .real_apt = true,
                                         .program = "/bin/sh",
                                         .args = {"-c", script}});
  ASSERT_EQ(r.exit_code, 0) << r.transcript();
  // after_state() gives the text without its final newline, while after() keeps it, hence the "\n"
  // in the other comparisons.
  EXPECT_EQ(r.after_state("candidate"), kRelease + "." + host_fact("frozen_suffix"))
      << "the branch's build, not stable's";
  // Turning off puts a marker before the entry and keeps its text whole, which is what lets
  // restore bring back the same bytes.
  EXPECT_EQ(testing_support::read_file(r.state_dir + "/off.list"),
            "# korvinet-disabled: " + kLeftoverFile);
  const std::string json = testing_support::read_file(r.state_dir + "/on.json");
  // The message is searched for in the raw JSON, so this match needs a text with nothing that JSON
  // would escape.
  EXPECT_NE(
      json.find(message("entry-disabled", {{"where", kLeftover + ":1"}, {"subtree", "stable"}})),
      std::string::npos)
      << json;
  // Also matched as raw text: it relies on compact output, with "file" as the first key of the
  // first change.
  EXPECT_NE(json.find("\"entry_changes\":[{\"file\":\"" + kLeftover + "\""), std::string::npos)
      << json;
  EXPECT_EQ(testing_support::read_file(r.state_dir + "/on-again.list"), kLeftoverFile)
      << "restore turns it on again, byte for byte";
  const std::vector<std::string> audit = r.audit();
  ASSERT_FALSE(audit.empty());
  // The first audit line is the activation's, as restore runs later. The spaces on both sides make
  // the whole field match, not a part of a longer one.
  EXPECT_NE(audit[0].find(" other_entries=" + kLeftover + ":1(off) "), std::string::npos)
      << audit[0];
}

// The update is not run while the leftover entry would take the host to
// stable's build: refused before anything (no refresh, no updater, the list
// and the entry as they were); turned off, the update keeps the branch.
TEST(RealAptEntries, AnUpdateThatWouldLeaveTheBranchIsRefusedUntilTheEntryIsOff) {
  const std::string apply = KORVINET_APPLY;
  const std::string run = apply + " frozen " + kRelease + " --refresh --update";
  // The first run is meant to fail, so ";" follows it, and echo must come next or $? would be
  // another command's. Emptying commands.log leaves commands() with the second run's alone, and
  // the script's exit status is that run's too.
  const std::string script =
      run + " 2>\"$SIMHOST_STATE/refused.err\"; echo $? >\"$SIMHOST_STATE/refused\"; " +
      "cp /etc/astra/build_version \"$SIMHOST_STATE/build-refused\"; " +
      "cp /etc/apt/sources.list \"$SIMHOST_STATE/list-refused\"; " + "cp " + kLeftover +
      " \"$SIMHOST_STATE/entry-refused\"; : >\"$SIMHOST_STATE/commands.log\"; " + run +
      " --disable-other-vendor-entries";
  const RunResult r = e2e::run_korvinet({.simhost = {"--put", kLeftover + "=" + kLeftoverFile},
                                         .display = false,
                                         .timeout_seconds = 90,
                                         .real_apt = true,
                                         .program = "/bin/sh",
                                         .args = {"-c", script}});
  EXPECT_EQ(r.after_state("refused"), "3") << r.transcript();
  const std::string refused = testing_support::read_file(r.state_dir + "/refused.err");
  EXPECT_TRUE(e2e::has_line(
      refused, message("update-would-leave-branch",
                       {{"where", kLeftover + ":1"}, {"subtree", "stable"}, {"branch", kRelease}})))
      << refused;
  EXPECT_EQ(r.after_state("build-refused"), host_fact("build"));
  EXPECT_EQ(testing_support::read_file(r.state_dir + "/list-refused"), testing_support::kOldList);
  EXPECT_EQ(testing_support::read_file(r.state_dir + "/entry-refused"), kLeftoverFile);
  const std::vector<std::string> audit = r.audit();
  // The audit log is not emptied between the runs: one line for the refusal, then one for the
  // activation and one for the update.
  ASSERT_EQ(audit.size(), 3u) << r.transcript();
  EXPECT_NE(audit[0].find(" result=refused "), std::string::npos) << audit[0];

  // Then with the entry turned off: refreshed, updated, still on the branch.
  ASSERT_EQ(r.exit_code, 0) << r.transcript();
  EXPECT_EQ(r.commands(),
            (std::vector<std::string>{"apt-get update --error-on=any", "astra-update -A -r -T"}))
      << r.transcript();
  EXPECT_EQ(r.after("build_version"), kRelease + "." + host_fact("frozen_suffix") + "\n")
      << "the branch's build, not stable's";
  EXPECT_EQ(r.after("astra_version"), kRelease + "\n");
}

// The window tells before its update can be clicked, in a box of its own.
TEST(RealAptEntries, TheWindowTellsBeforeTheUpdate) {
  const RunResult r =
      e2e::run_korvinet({.simhost = {"--put", kLeftover + "=" + kLeftoverFile},
                         .actions = "shown;click:Button1;dialog:ok;dialog:ok;dump;close",
                         .timeout_seconds = 60,
                         .real_apt = true});
  ASSERT_EQ(r.exit_code, 0) << r.transcript();
  // Two boxes in this order, the result first and the warning second, which is why the actions
  // answer dialog:ok twice before the dump.
  EXPECT_EQ(r.dialog_texts(), (std::vector<std::string>{e2e::kFrozenDone, leaves(kRelease)}))
      << r.transcript();
  // The warning leaves the update button enabled.
  EXPECT_EQ(r.widget("Button2")["sensitive"], "1");
}

}  // namespace
