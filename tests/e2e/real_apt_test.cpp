// Activation, refresh and update with the real APT against the local copy of
// the vendor's repositories (tools/testbed/vendor-mirror), served over HTTPS inside
// the simulated host's own network.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "core/branches.h"
#include "e2e/harness.h"
#include "support/fixtures.h"

namespace {

using testing_support::message;

using e2e::RunResult;

// Goes unquoted into shell commands, so the spaces separate three package arguments.
const std::string kPackages = "astra-build korvinet-demo-tools korvinet-demo-extras";

// The version every package of a subtree has in the local copy.
std::string version_of(const std::string& branch) {
  // An empty branch means stable throughout this file.
  return branch.empty() ? testing_support::host_fact("stable_version") : e2e::branch_build(branch);
}

// Each line of `apt-cache madison`: "package | version | source".
std::set<std::string> offered_versions(const std::string& madison) {
  // A set, so several packages at the same version collapse into one element, and any other
  // version on offer shows up as a second one.
  std::set<std::string> versions;
  std::istringstream lines(madison);
  std::string line;
  while (std::getline(lines, line)) {
    // If the first search fails, a + 3 wraps round to 2; the second search is then pointless but
    // valid, and the check below drops the line.
    const size_t a = line.find(" | "), b = line.find(" | ", a + 3);
    if (a == std::string::npos || b == std::string::npos) continue;
    std::string version = line.substr(a + 3, b - a - 3);
    // The version column may be padded on the left, and padding would make equal versions differ.
    version.erase(0, version.find_first_not_of(' '));
    versions.insert(version);
  }
  return versions;
}

// Takes the time from the last finished click on Button1 to the first dialog, or -1 when no dialog
// came.
long long click_to_message_ms(const RunResult& run) {
  long long clicked = 0;
  for (const e2e::Event& e : run.events)
    if (e.kind == "done" && e["action"] == "click:Button1") clicked = e.number("time");
  return run.dialogs().empty() ? -1 : run.dialogs()[0].number("time") - clicked;
}

// For the reader of the test log only: nothing here can fail a test, and a missing timing file
// prints as an empty value.
void report_times(const std::string& what, const RunResult& run) {
  std::printf(
      "real apt, %s: setup %s ms (building the local copy once took %s ms), click to message "
      "%lld ms\n",
      what.c_str(), run.after_state("mirror-setup-ms").c_str(),
      run.after_state("mirror-build-ms").c_str(), click_to_message_ms(run));
}

TEST(RealApt, ActivationOffersTheChosenBranchAndNoOther) {
  struct Case {
    std::string name;
    const char* choose;
    std::string branch;  // empty: stable
  };
  // The middle case chooses nothing because the window starts with the frozen branch of the
  // installed release selected. The item number in the last case depends on the host's release,
  // since the list starts there.
  const Case cases[] = {
      {"stable", "click:RadioButton1;", ""},
      {std::string("frozen ") + e2e::kRelease, "", e2e::kRelease},
      {"frozen 1.8.6", "select:ComboBox1:4;", "1.8.6"},
  };
  for (const Case& c : cases) {
    const RunResult run = e2e::run_korvinet(
        {.simhost = {"--after", "apt-cache madison " + kPackages},
         .actions = std::string("shown;") + c.choose + "click:Button1;dialog:ok;dump;close",
         .timeout_seconds = 60,
         .real_apt = true});
    // A failed ASSERT leaves the whole test, so later cases do not run. The one on the number of
    // dialogs also guards the [0] below it.
    ASSERT_EQ(run.exit_code, 0) << c.name << run.transcript();
    const std::string subtree = c.branch.empty() ? "stable" : "frozen";
    ASSERT_EQ(run.dialogs().size(), 1u) << c.name << run.transcript();
    EXPECT_EQ(run.dialogs()[0]["text"], message("activated-and-refreshed", {{"subtree", subtree}}))
        << c.name << run.transcript() << run.after("after.out");
    EXPECT_EQ(run.after("sources.list"), testing_support::expected_list(c.branch)) << c.name;
    // Equality with a one-element set checks both halves of the test's name: the chosen version is
    // offered, and no other version is.
    EXPECT_EQ(offered_versions(run.after("after.out")), std::set<std::string>{version_of(c.branch)})
        << c.name << ": " << run.after("after.out");
    report_times(c.name, run);
  }
}

TEST(RealApt, UpdateInstallsTheBranchAndTheWindowShowsTheNewBuild) {
  // The single quotes keep the shell from expanding ${Package} and ${Version}, which are for
  // dpkg-query. Button2 starts out disabled, so the activation has to be finished and its dialog
  // answered before the update can be clicked.
  const RunResult run = e2e::run_korvinet(
      {.simhost = {"--after", "dpkg-query -W -f='${Package} ${Version}\\n' " + kPackages},
       .actions = "shown;click:Button1;dialog:ok;click:Button2;dialog:ok;dump;close",
       .timeout_seconds = 60,
       .real_apt = true});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  ASSERT_EQ(run.dialogs().size(), 2u) << run.transcript();
  EXPECT_EQ(run.dialogs()[1]["text"], message("update-done")) << run.transcript();
  // The dump comes after the second dialog, so this is the label as refreshed by the update, not
  // the one from start-up.
  EXPECT_EQ(run.widget("Label4")["text"],
            std::string("Оперативное обновление: ") + e2e::branch_build(e2e::kRelease));
  const std::string build = e2e::branch_build(e2e::kRelease);
  EXPECT_EQ(run.after("build_version"), build + "\n");
  // The expected lines are in name order, with extras before tools, unlike kPackages.
  EXPECT_EQ(run.after("after.out"), "astra-build " + build + "\nkorvinet-demo-extras " + build +
                                        "\nkorvinet-demo-tools " + build + "\n");
}

struct Failure {
  const char* name;
  std::string mirror;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Failure;
// without it, parameters would be printed less readably.
void PrintTo(const Failure& f, std::ostream* out) { *out << f.name; }

class RealAptFailure : public ::testing::TestWithParam<Failure> {};

// Each mirror fault must end in the same message, with 100, the status apt-get returns on an
// error. The program itself still exits with 0.
TEST_P(RealAptFailure, IsReportedWithAptsOwnCode) {
  const Failure& c = GetParam();
  const RunResult run = e2e::run_korvinet({.simhost = {"--tool", c.mirror},
                                           .actions = "shown;click:Button1;dialog:ok;dump;close",
                                           .timeout_seconds = 60,
                                           .real_apt = true});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  ASSERT_EQ(run.dialogs().size(), 1u) << run.transcript();
  EXPECT_EQ(run.dialogs()[0]["text"],
            message("activated-refresh-failed", {{"subtree", "frozen"}, {"note", "код 100"}}))
      << run.transcript();
  // The failed refresh does not undo the activation: the new list stays in place and the update
  // button is enabled.
  EXPECT_EQ(run.after("sources.list"), testing_support::expected_list(e2e::kRelease));
  EXPECT_EQ(run.widget("Button2")["sensitive"], "1");
}

// The names become part of the test names, so they are limited to letters, digits and underscores
// and must differ from one another.
INSTANTIATE_TEST_SUITE_P(
    Mirror, RealAptFailure,
    ::testing::Values(Failure{"server_stopped", "mirror=stopped"},
                      Failure{"signed_by_a_key_APT_does_not_trust", "mirror=key:other"},
                      Failure{"certificate_APT_does_not_trust", "mirror=ca:other"},
                      Failure{"InRelease_changed_after_signing", "mirror=tamper:inrelease"},
                      Failure{"Packages_changed_after_signing", "mirror=tamper:packages"},
                      Failure{"Release_not_signed", "mirror=unsigned"},
                      Failure{"the_frozen_branch_missing_on_the_server",
                              std::string("mirror=missing:") + e2e::kRelease}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

}  // namespace
