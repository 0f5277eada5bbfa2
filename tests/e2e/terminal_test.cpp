// What the refresh and the update really did, whatever the terminal does:
// terminals that never pass on their command's status (xterm, a terminal run
// inline) and one that hands the command to a server and returns at once.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/harness.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using testing_support::message;

using e2e::kFrozenDone;
using e2e::kStableDone;
using e2e::kUpdateDone;
using e2e::RunResult;

// The subtree is fixed to "stable", so this text fits only runs that pick that choice first
// (click:RadioButton1). message() throws std::invalid_argument when the text or one of its
// placeholders is gone from messages.txt, so a renamed placeholder stops the test instead of
// showing up as a mismatch.
std::string refresh_failed(const std::string& note) {
  return message("activated-refresh-failed", {{"subtree", "stable"}, {"note", note}});
}
std::string update_failed(const std::string& note) {
  return message("update-failed", {{"note", note}});
}

// Closes the terminal (ends the process its kind names in terminal.pid) once
// the stand-in `name` runs (the script has reported "started" before that)
// and the terminal's process is known (a live one: an earlier terminal's has
// ended), then lets the stand-in go on (the cue "closed": it awaits it, so
// that it cannot end before its terminal is closed, however busy the machine).
std::vector<std::string> closing(const std::string& name) {
  return {"--tool", name + "=await:closed", "--setup",
          "(pid=\"$SIMHOST_STATE/terminal.pid\"; until grep -q '^" + name +
              " ' \"$SIMHOST_STATE/commands.log\" && kill -0 \"$(cat \"$pid\" 2>/dev/null)\";"
              " do sleep 0.02; done; kill -TERM \"$(cat \"$pid\")\";"
              " touch \"$SIMHOST_STATE/closed\") >/dev/null 2>&1 &"};
}

// No trace of the program's channel once it is done.
void expect_no_channel_left(const RunResult& run, const std::string& what) {
  // Without this check a run that recorded no channel would pass, because the loop below would
  // have nothing to look at.
  EXPECT_FALSE(run.channels().empty()) << what;
  for (const std::string& dir : run.channels())
    EXPECT_FALSE(run.left_in_tmp(dir)) << what << ": " << dir << " left behind";
}

// The parameter is the terminal kind, which run() hands to the simulated host as fly-term=KIND.
class EveryTerminal : public ::testing::TestWithParam<const char*> {
 protected:
  RunResult run(std::vector<std::string> simhost, const std::string& actions) {
    // The vector is taken by value, so a case's own options stay unchanged. For xterm, {"--tool",
    // "apt=fail:100"} becomes {"--tool", "fly-term=xterm", "--tool", "apt=fail:100"}.
    simhost.insert(simhost.begin(), {"--tool", std::string("fly-term=") + GetParam()});
    return e2e::run_korvinet({.simhost = simhost, .actions = actions, .timeout_seconds = 30});
  }
};

TEST_P(EveryTerminal, RefreshReportsTheCommandsOwnOutcome) {
  struct Case {
    const char* name;
    std::vector<std::string> simhost;
    std::string message;
  };
  const Case cases[] = {
      {"succeeds", {}, kStableDone},
      {"succeeds slowly", {"--tool", "apt=delay:2"}, kStableDone},
      {"fails", {"--tool", "apt=fail:100"}, refresh_failed("код 100")},
      {"killed", {"--tool", "apt=signal:TERM"}, refresh_failed("сигнал 15")},
      {"terminal closed", closing("apt"), refresh_failed("терминал закрыт до завершения команды")},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(GetParam()) + ", refresh " + c.name;
    const RunResult r =
        run(c.simhost, "shown;click:RadioButton1;click:Button1;dialog:ok;dump;close");
    ASSERT_EQ(r.exit_code, 0) << what << r.transcript();
    EXPECT_EQ(r.dialog_texts(), std::vector<std::string>{c.message}) << what << r.transcript();
    EXPECT_EQ(r.widget("Button2")["sensitive"], "1") << what;
    EXPECT_EQ(r.commands(),
              (std::vector<std::string>{e2e::kTerminalCall, "apt update --error-on=any"}))
        << what;
    if (std::string(c.name) != "terminal closed") {
      ASSERT_EQ(r.ends("apt").size(), 1u) << what << r.transcript();
      EXPECT_GE(r.dialogs()[0].number("time"), r.ends("apt")[0])
          << what << ": the message came before apt had ended";
    }
    expect_no_channel_left(r, what);
  }
}

TEST_P(EveryTerminal, UpdateReportsTheCommandsOwnOutcome) {
  struct Case {
    const char* name;
    std::vector<std::string> simhost;
    std::string message;
  };
  const Case cases[] = {
      {"succeeds", {"--tool", "astra-update=delay:1"}, kUpdateDone},
      {"fails", {"--tool", "astra-update=fail:3"}, update_failed("код 3")},
      {"killed", {"--tool", "astra-update=signal:KILL"}, update_failed("сигнал 9")},
      {"terminal closed", closing("astra-update"),
       update_failed("терминал закрыт до завершения команды")},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(GetParam()) + ", update " + c.name;
    std::vector<std::string> simhost = c.simhost;
    simhost.insert(simhost.end(),
                   {"--tool", std::string("astra-update=release:") + e2e::kRelease + ".7"});
    const RunResult r =
        run(simhost, "shown;click:Button1;dialog:ok;click:Button2;dialog:ok;dump;close");
    ASSERT_EQ(r.exit_code, 0) << what << r.transcript();
    EXPECT_EQ(r.dialog_texts(), (std::vector<std::string>{kFrozenDone, c.message}))
        << what << r.transcript();
    EXPECT_EQ(r.widget("Button2")["sensitive"], "1") << what;
    EXPECT_EQ(r.commands(),
              (std::vector<std::string>{e2e::kTerminalCall, "apt update --error-on=any",
                                        e2e::kTerminalCall, "astra-update -A -r -T"}))
        << what;
    if (std::string(c.name) != "terminal closed") {
      ASSERT_EQ(r.ends("astra-update").size(), 1u) << what << r.transcript();
      EXPECT_GE(r.dialogs()[1].number("time"), r.ends("astra-update")[0])
          << what << ": the message came before the updater had ended";
      // A failed update leaves the release as it was.
      const std::string build = std::string(c.name) == "succeeds"
                                    ? e2e::kRelease + ".7"
                                    : testing_support::host_fact("build");
      EXPECT_EQ(r.widget("Label4")["text"], "Оперативное обновление: " + build) << what;
    }
    expect_no_channel_left(r, what);
  }
}

// The generator puts the kind in the test name (".../xterm") instead of an index. GoogleTest
// requires such names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryTerminal, ::testing::Values("xterm", "inline", "detached"),
                         [](const auto& info) { return std::string(info.param); });

// Terminals take the command after -e in different ways: as one string
// followed by their own options, joined and run by a shell, or joined and
// split again without one. Whichever the desktop's terminal does, the window
// reports what the command itself did.
class EveryConvention : public EveryTerminal {};

// Value-parameterized tests belong to the fixture they name, so this class inherits run() but not
// the two longer tests above.
TEST_P(EveryConvention, TheCommandsOwnOutcome) {
  struct Case {
    const char* name;
    std::vector<std::string> simhost;
    std::string actions;
    std::vector<std::string> messages;
    std::vector<std::string> commands;
  };
  const std::vector<std::string> refresh = {e2e::kTerminalCall, "apt update --error-on=any"};
  std::vector<std::string> both = refresh;
  both.insert(both.end(), {e2e::kTerminalCall, "astra-update -A -r -T"});
  // The second case uses different codes, 100 and 3, so a refresh outcome carried over to the
  // update would be noticed. It also shows that the update can still be started after a failed
  // refresh.
  const Case cases[] = {
      {"refresh succeeds",
       {},
       "shown;click:RadioButton1;click:Button1;dialog:ok;close",
       {kStableDone},
       refresh},
      {"refresh fails, then the update",
       {"--tool", "apt=fail:100", "--tool", "astra-update=fail:3"},
       "shown;click:RadioButton1;click:Button1;dialog:ok;click:Button2;dialog:ok;close",
       {refresh_failed("код 100"), update_failed("код 3")},
       both},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(GetParam()) + ", " + c.name;
    const RunResult r = run(c.simhost, c.actions);
    ASSERT_EQ(r.exit_code, 0) << what << r.transcript();
    EXPECT_EQ(r.dialog_texts(), c.messages) << what << r.transcript();
    EXPECT_EQ(r.commands(), c.commands) << what;
    expect_no_channel_left(r, what);
  }
}

INSTANTIATE_TEST_SUITE_P(Conventions, EveryConvention,
                         ::testing::Values("string", "joined", "split"),
                         [](const auto& info) { return std::string(info.param); });

TEST(Terminal, MissingOrUnableToStartRunsNothing) {
  struct Case {
    std::vector<std::string> simhost;
    std::vector<std::string> commands;
    std::string note;  // why the command never started, when known
  };
  const Case cases[] = {
      {{"--tool", "fly-term=missing"},
       {},
       message("note-not-started-because", {{"reason", "fly-term: No such file or directory"}})},
      {{"--tool", "fly-term=fail:1"},
       {e2e::kTerminalCall, e2e::kTerminalCall},
       message("note-not-started")},
  };
  for (const Case& c : cases) {
    const RunResult r =
        e2e::run_korvinet({.simhost = c.simhost,
                           .actions = "shown;click:RadioButton1;click:Button1;dialog:ok;dump;click:"
                                      "Button2;dialog:ok;close"});
    ASSERT_EQ(r.exit_code, 0) << r.transcript();
    EXPECT_EQ(r.dialog_texts(),
              (std::vector<std::string>{refresh_failed(c.note), update_failed(c.note)}))
        << r.transcript();
    EXPECT_EQ(r.widget("Button2")["sensitive"], "1");
    EXPECT_EQ(r.commands(), c.commands);
  }
}

// Another user who watches /tmp and writes a report into every channel the
// moment it appears is never taken for the command: the refresh really
// failed, and the channel could not be reached. The refresh ends only once
// the planter has tried this run's channel (apt=await-channel:tried), however
// busy the machine and whatever else it has tried first.
TEST(Terminal, ReportsPlantedByAnotherUserAreNotTheOutcome) {
  const std::string planter =
      "(while [ ! -e \"$SIMHOST_STATE/stop\" ]; do for d in /tmp/korvinet-??????; do"
      " [ -d \"$d\" ] || continue; grep -qx \"$d\" \"$SIMHOST_STATE/tried\" 2>/dev/null &&"
      " continue; setpriv --reuid=65534 --regid=65534 --clear-groups sh -c"
      " \"printf 'started\\nstatus 0\\n' >$d/outcome\" 2>/dev/null &&"
      " touch \"$SIMHOST_STATE/reached\"; echo \"$d\" >>\"$SIMHOST_STATE/tried\"; done;"
      " sleep 0.01; done) >/dev/null 2>&1 &";
  const RunResult r =
      e2e::run_korvinet({.simhost = {"--tool", "apt=fail:100", "--tool", "apt=await-channel:tried",
                                     "--setup", planter},
                         .actions = "shown;click:RadioButton1;click:Button1;dialog:ok;close"});
  ASSERT_EQ(r.exit_code, 0) << r.transcript();
  EXPECT_EQ(r.dialog_texts(), std::vector<std::string>{refresh_failed("код 100")});
  ASSERT_EQ(r.channels().size(), 1u);
  EXPECT_NE(testing_support::read_file(r.state_dir + "/tried").find(r.channels()[0] + "\n"),
            std::string::npos)
      << "the planter never saw the channel";
  EXPECT_FALSE(std::filesystem::exists(r.state_dir + "/reached")) << "another user reached it";
  expect_no_channel_left(r, "planted");
}

}  // namespace
