// One change of the host at a time, with the real APT in the simulated host:
// runs that meet wait their turn, APT's and dpkg's locks are waited for, a
// stalled mirror does not hold the refresh past its bound, and no run reports
// a list that is not there.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include "core/activation.h"
#include "core/sha256.h"
#include "e2e/harness.h"
#include "support/audit_fields.h"
#include "support/fixtures.h"

namespace {

using e2e::RunResult;
using testing_support::audit_fields;
using testing_support::expected_list;
using testing_support::kOldList;
using testing_support::message;

const core::HostPaths kHost;
using e2e::lock_held;
using e2e::lock_held_until_waited_for;
using e2e::stalled_mirror;

// Another program that rewrites the list once the activation has written it,
// while the refresh runs (which ends only after that: apt=await:rewritten).
const std::string kSomeoneElses = "deb https://repo.example.org/site site main\n";
std::vector<std::string> rewritten_during_the_refresh() {
  return {"--tool", "apt=await:rewritten", "--setup",
          "(while cmp -s /etc/apt/sources.list " + std::string(KORVINET_FIXTURES) +
              "/old.list; do sleep 0.05; done; printf '%s' '" + kSomeoneElses +
              "' >/etc/apt/sources.list; touch \"$SIMHOST_STATE/rewritten\") >/dev/null 2>&1 &"};
}

std::string holder_text(const RunResult& r, const std::string& program) {
  return message("holder", {{"program", program}, {"pid", r.after_state("holder.pid")}});
}

using e2e::has_line;

struct Fault {
  const char* name;
  std::vector<std::string> simhost;
  std::vector<std::string> args;
  int exit;
  std::string list;  // the list at the end
  bool saved;        // the old list kept as the .save (else none: the run was undone or refused)
  // The lines standard error and output must hold, once the holder's pid is
  // known.
  std::function<std::vector<std::string>(const RunResult&)> lines;
  int at_most_seconds;
};

void PrintTo(const Fault& f, std::ostream* out) { *out << f.name; }

class Turns : public ::testing::TestWithParam<Fault> {};

TEST_P(Turns, EachFaultEndsAsItShould) {
  const Fault& f = GetParam();
  std::vector<std::string> simhost = f.simhost;
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = e2e::run_korvinet({.simhost = simhost,
                                         .display = false,
                                         .timeout_seconds = 90,
                                         .real_apt = true,
                                         .program = KORVINET_APPLY,
                                         .args = f.args});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exit_code, f.exit) << r.transcript();
  EXPECT_EQ(r.after("sources.list"), f.list) << r.transcript();
  EXPECT_EQ(r.has_after("sources.list.save") ? r.after("sources.list.save") : "none",
            f.saved ? kOldList : "none");
  for (const std::string& line : f.lines(r))
    EXPECT_TRUE(has_line(r.errors + r.output, line)) << line << "\n" << r.transcript();
  EXPECT_LT(took, std::chrono::seconds(f.at_most_seconds));
  if (r.has_after("after.out")) {
    EXPECT_EQ(r.after("after.out"), "none\n") << "APT left running";
  }
}

const std::string kLists = kHost.apt_lists_lock;
const std::string kDpkg = kHost.dpkg_lock;

std::string waiting(const RunResult& r, const std::string& lock, const std::string& program,
                    const char* seconds) {
  return message("lock-waiting",
                 {{"lock", lock}, {"holder", holder_text(r, program)}, {"seconds", seconds}});
}

std::string rolled_back(const std::string& note) {
  return message("activated-refresh-failed-rolled-back", {{"subtree", "stable"}, {"note", note}});
}

// A stable activation through a mirror that stalls as `kind` says, its
// refresh bound to 4 s: stopped there, rolled back.
Fault behind_a_stalled_mirror(const char* name, const std::string& kind) {
  return {
      name,
      stalled_mirror(kind),
      {"stable", "--mirror", "http://stalled.example.org/astra", "--refresh",
       "--rollback-on-failure", "--refresh-timeout", "4"},
      5,
      kOldList,
      false,
      [](const RunResult&) {
        return std::vector<std::string>{rolled_back(message("note-timed-out", {{"seconds", "4"}}))};
      },
      30};
}

INSTANTIATE_TEST_SUITE_P(
    RealApt, Turns,
    ::testing::Values(
        Fault{"APTs_lists_lock_held_shorter_than_the_wait",
              lock_held_until_waited_for(kLists, "apt-get"),
              {"stable", "--refresh", "--rollback-on-failure", "--wait", "30"},
              0,
              expected_list(""),
              true,
              [](const RunResult& r) {
                return std::vector<std::string>{waiting(r, kLists, "apt-get", "30"),
                                                e2e::kStableDone};
              },
              60},
        Fault{"APTs_lists_lock_held_past_the_wait",
              lock_held(kLists, 60, "apt-get"),
              {"stable", "--refresh", "--rollback-on-failure", "--wait", "2"},
              5,
              kOldList,
              false,
              [](const RunResult& r) {
                return std::vector<std::string>{rolled_back(message(
                    "note-busy",
                    {{"lock", kLists}, {"seconds", "2"}, {"holder", holder_text(r, "apt-get")}}))};
              },
              40},
        Fault{"dpkgs_lock_held_at_the_update",
              lock_held_until_waited_for(kDpkg, "unattended-upgr"),
              {"stable", "--refresh", "--update", "--wait", "30"},
              0,
              expected_list(""),
              true,
              [](const RunResult& r) {
                return std::vector<std::string>{waiting(r, kDpkg, "unattended-upgr", "30"),
                                                message("update-done")};
              },
              80},
        Fault{"another_run_holds_the_host_past_the_wait",
              lock_held(kHost.turn, 60, "korvinet-apply"),
              {"frozen", e2e::kRelease, "--refresh", "--wait", "1"},
              7,
              kOldList,
              false,
              [](const RunResult& r) {
                return std::vector<std::string>{message(
                    "host-busy", {{"holder", holder_text(r, "korvinet-apply")}, {"seconds", "1"}})};
              },
              30},
        Fault{"another_program_rewrites_the_list_during_the_refresh",
              rewritten_during_the_refresh(),
              {"frozen", "1.8.5", "--refresh", "--rollback-on-failure"},
              5,
              kSomeoneElses,
              true,
              [](const RunResult&) {
                return std::vector<std::string>{
                    message("activated-refresh-failed-list-changed",
                            {{"subtree", "frozen"}, {"note", "код 100"}})};
              },
              40},
        behind_a_stalled_mirror("a_mirror_that_never_answers", "silent"),
        behind_a_stalled_mirror("a_mirror_that_trickles", "trickle")),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// korvinet-apply runs of `choices` ("stable", std::string("frozen ") + e2e::kRelease...) started
// all at once, each with the refresh and the rollback, their JSON kept in
// STATE/run-N.json; "&& touch STATE/runs-done" once all have ended.
std::string at_once(const std::vector<std::string>& choices) {
  std::string script;
  int n = 0;
  for (const std::string& choice : choices)
    script += std::string(KORVINET_APPLY) + " " + choice +
              " --refresh --rollback-on-failure --json >\"$SIMHOST_STATE/run-" +
              std::to_string(++n) + ".json\" 2>/dev/null & ";
  return script + "wait; touch \"$SIMHOST_STATE/runs-done\"";
}

// Whatever order the runs took turns in, each found the list the one before
// it left (no change is lost), each ended with the list it reports (no run
// reports a list that is not there, no rollback removes another's list),
// the host ends with the last one's, and the .save is a list that was there.
void expect_turns_kept(const RunResult& r, size_t runs) {
  std::vector<std::map<std::string, std::string>> lines;
  for (const std::string& line : r.audit())
    if (line.starts_with("activate ")) lines.push_back(audit_fields(line));
  ASSERT_EQ(lines.size(), runs) << r.transcript();
  std::set<std::string> were_there;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    were_there.insert(line.at("old_sha256"));
    if (i > 0) {
      EXPECT_EQ(line.at("old_sha256"), lines[i - 1].at("new_sha256"))
          << "run " << i << " did not find the list the one before it left\n"
          << r.transcript();
    }
    if (line.at("result") == "ok") {
      EXPECT_EQ(line.at("after"), line.at("chosen")) << r.transcript();
    } else {
      EXPECT_EQ(line.at("result"), "refresh-failed") << r.transcript();
      EXPECT_EQ(line.at("rollback"), "done") << r.transcript();
      EXPECT_EQ(line.at("new_sha256"), line.at("old_sha256")) << r.transcript();
    }
  }
  EXPECT_EQ(core::sha256_hex(r.after("sources.list")), lines.back().at("new_sha256"));
  if (r.has_after("sources.list.save")) {
    EXPECT_TRUE(were_there.contains(core::sha256_hex(r.after("sources.list.save"))))
        << "the .save is a list that was never there";
  }
}

// stable and frozen, one branch the mirror lacks (its refresh fails and is
// rolled back), started at once, twice over.
TEST(RealAptTurns, ManyActivationsAtOnceTakeTurns) {
  const std::vector<std::string> choices = {"stable",
                                            std::string("frozen ") + e2e::kRelease,
                                            "frozen 1.8.5",
                                            "stable",
                                            "frozen 1.8.4",
                                            "frozen 1.8.5",
                                            std::string("frozen ") + e2e::kRelease};
  for (int round = 0; round < 2; ++round) {
    const RunResult r = e2e::run_korvinet({.simhost = {"--tool", "mirror=missing:1.8.5"},
                                           .display = false,
                                           .timeout_seconds = 120,
                                           .real_apt = true,
                                           .program = "/bin/sh",
                                           .args = {"-c", at_once(choices)}});
    ASSERT_EQ(r.exit_code, 0) << r.transcript();
    expect_turns_kept(r, choices.size());
  }
}

// The window's activation among korvinet-apply runs.
TEST(RealAptTurns, TheWindowTakesItsTurnAmongOtherRuns) {
  const std::vector<std::string> choices = {"stable", "frozen 1.8.4", "frozen 1.8.5"};
  const RunResult r = e2e::run_korvinet(
      {.simhost = {"--tool", "mirror=missing:1.8.5", "--setup",
                   "(sleep 0.5; " + at_once(choices) + ") >/dev/null 2>&1 &", "--after",
                   "while [ ! -e \"$SIMHOST_STATE/runs-done\" ]; do sleep 0.1; done"},
       .actions = "shown;click:Button1;dialog:ok;close",
       .timeout_seconds = 120,
       .real_apt = true});
  ASSERT_EQ(r.exit_code, 0) << r.transcript();
  expect_turns_kept(r, choices.size() + 1);
}

// The window waits for another run that holds the host, a note beside it
// saying so, then activates.
TEST(Turns, TheWindowWaitsItsTurn) {
  const RunResult r = e2e::run_korvinet({.simhost = lock_held(kHost.turn, 2, "korvinet-apply"),
                                         .actions = "shown;click:Button1;dialog:ok;dump;close",
                                         .timeout_seconds = 30});
  ASSERT_EQ(r.exit_code, 0) << r.transcript();
  EXPECT_EQ(r.dialog_texts(), std::vector<std::string>{e2e::kFrozenDone}) << r.transcript();
  EXPECT_EQ(r.after("sources.list"), expected_list(e2e::kRelease));
  EXPECT_EQ(r.widget("Button2")["sensitive"], "1");
}

// Past its wait (60 s) the window says who holds the host and does nothing.
TEST(LongWait, TheWindowRefusesPastItsWait) {
  const RunResult r = e2e::run_korvinet({.simhost = lock_held(kHost.turn, 120, "korvinet-apply"),
                                         .actions = "shown;click:Button1;dialog:ok;dump;close",
                                         .timeout_seconds = 110});
  ASSERT_EQ(r.exit_code, 0) << r.transcript();
  EXPECT_EQ(r.dialog_texts(),
            std::vector<std::string>{message(
                "host-busy", {{"holder", holder_text(r, "korvinet-apply")}, {"seconds", "60"}})})
      << r.transcript();
  EXPECT_EQ(r.after("sources.list"), kOldList);
  EXPECT_FALSE(r.has_after("sources.list.save"));
  EXPECT_TRUE(r.commands().empty()) << r.transcript();
  EXPECT_EQ(r.widget("Button2")["sensitive"], "0") << "the window as it was";
  ASSERT_EQ(r.audit().size(), 1u) << "the refusal is recorded, nothing else: " << r.transcript();
  EXPECT_TRUE(r.audit()[0].starts_with("activate face=window ")) << r.audit()[0];
  EXPECT_NE(r.audit()[0].find(" result=busy "), std::string::npos) << r.audit()[0];
}

}  // namespace
