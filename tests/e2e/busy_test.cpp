// While a command of an activation or an update runs, the window stays alive
// (repaints, answers the window manager's ping) and takes no input.
#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "support/fixtures.h"

namespace {

using testing_support::message;

using e2e::RunResult;

// Index of the first event of `kind` (with text, for dialogs), or -1.
long position(const RunResult& run, const std::string& kind, const std::string& text = "") {
  for (size_t i = 0; i < run.events.size(); ++i)
    if (run.events[i].kind == kind && (text.empty() || run.events[i]["text"] == text)) return i;
  return -1;
}

// Clicks, keys and a close request made while the command runs, which ends
// only once they are all made (the stand-in awaits the cue "meddled"); then
// what the window shows once the command has ended.
const std::string kMeddling =
    "sleep:300;dump;redraw;sleep:200;dump;ping;sleep:200;"
    "click:RadioButton2;click:RadioButton1;click:Button1;click:Button2;key:Tab;key:Return;close;"
    "sleep:300;dump;touch:{state}/meddled;";

TEST(Busy, ActivationKeepsTheWindowAliveAndDeaf) {
  const RunResult run = e2e::run_korvinet(
      {.simhost = {"--tool", "apt=await:meddled"},
       .actions = "shown;click:RadioButton1;click:Button1;" + kMeddling + "dialog:ok;dump;close",
       .timeout_seconds = 30});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  const auto windows = run.of_kind("window");
  ASSERT_EQ(windows.size(), 4u) << run.transcript();
  // While apt runs: the watch cursor, repaints, and the ping answered.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(windows[i]["busy"], "1") << "dump " << i;
  EXPECT_GT(windows[1].number("exposes"), windows[0].number("exposes")) << "repainted on request";
  const long pong = position(run, "pong");
  const long done = position(run, "dialog");
  ASSERT_GE(pong, 0) << "the ping was answered" << run.transcript();
  EXPECT_LT(pong, done) << "answered before the command ended";
  // Nothing that was clicked, typed or requested meanwhile had an effect.
  EXPECT_EQ(run.widget("RadioButton1", 2)["active"], "1");
  EXPECT_EQ(run.widget("Button1", 2)["focus"], "1");
  EXPECT_EQ(run.dialogs().size(), 1u) << run.transcript();
  EXPECT_EQ(run.dialogs()[0]["text"], message("activated-and-refreshed", {{"subtree", "stable"}}));
  EXPECT_EQ(run.commands(),
            (std::vector<std::string>{e2e::kTerminalCall, "apt update --error-on=any"}));
  // Afterwards the window is itself again, and the close request left no trace.
  EXPECT_EQ(windows[3]["busy"], "0");
  EXPECT_EQ(run.widget("RadioButton1", 3)["active"], "1");
  EXPECT_EQ(run.widget("Button2", 3)["sensitive"], "1");
}

TEST(Busy, UpdateKeepsTheWindowAliveAndDeaf) {
  const RunResult run =
      e2e::run_korvinet({.simhost = {"--tool", "astra-update=await:meddled", "--tool",
                                     std::string("astra-update=release:") + e2e::kRelease + ".9"},
                         .actions = "shown;click:Button1;dialog:ok;click:Button2;" + kMeddling +
                                    "dialog:ok;dump;close",
                         .timeout_seconds = 30});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  const auto windows = run.of_kind("window");
  ASSERT_EQ(windows.size(), 4u) << run.transcript();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(windows[i]["busy"], "1") << "dump " << i;
  EXPECT_GT(windows[1].number("exposes"), windows[0].number("exposes"));
  EXPECT_LT(position(run, "pong"), position(run, "dialog", message("update-done")));
  EXPECT_GE(position(run, "pong"), 0);
  EXPECT_EQ(run.dialogs().size(), 2u) << run.transcript();
  EXPECT_EQ(run.dialogs()[1]["text"], message("update-done"));
  EXPECT_EQ(run.widget("Label4", 3)["text"],
            std::string("Оперативное обновление: ") + e2e::kRelease + ".9");
  EXPECT_EQ(run.widget("RadioButton2", 3)["active"], "1");
  EXPECT_EQ(windows[3]["busy"], "0");
  // One activation and one update: the clicks made meanwhile started nothing.
  EXPECT_EQ(run.commands().size(), 4u) << run.transcript();
}

}  // namespace
