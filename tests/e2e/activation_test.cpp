// Repository activation and the OS update on the real program in the
// simulated host: the files written, the commands run and the messages shown.
#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "support/fixtures.h"

namespace {

using testing_support::message;

using e2e::kFrozenDone;
using e2e::kNoBranch;
using e2e::kStableDone;
using e2e::kUpdateDone;
using e2e::run_korvinet;
using e2e::RunResult;

// An empty branch asks expected_list for the stable entries, while a branch name gives the frozen
// ones, as frozen() does below.
const std::string kStable = testing_support::expected_list("");

std::string frozen(const std::string& branch) { return testing_support::expected_list(branch); }

// commands() returns one flat list in which the terminal call and the command it ran are separate
// entries. One refresh therefore adds two entries, and so does one update.
const std::vector<std::string> kRefreshRun = {e2e::kTerminalCall, "apt update --error-on=any"};
const std::vector<std::string> kUpdateRun = {e2e::kTerminalCall, "astra-update -A -r -T"};

// Takes the first list by value, so the shared constants stay as they are and calls can be nested:
// a refresh followed by two updates gives 2 + 2 + 2 = 6 entries.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Activation, StableWritesTheStableEntriesAndEnablesTheUpdate) {
  // The dump has to follow dialog:ok: widget() reads what a dump recorded, and the update button
  // is to be seen as it stands once the box is answered.
  const RunResult run =
      run_korvinet({.actions = "shown;click:RadioButton1;click:Button1;dialog:ok;dump;close"});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  EXPECT_EQ(run.after("sources.list"), kStable);
  // The .save file holds the list as it was before the activation replaced it.
  EXPECT_EQ(run.after("sources.list.save"), testing_support::kOldList);
  EXPECT_EQ(run.commands(), kRefreshRun);
  EXPECT_EQ(run.dialog_texts(), std::vector<std::string>{kStableDone});
  EXPECT_EQ(run.dialogs()[0]["title"], "");
  EXPECT_EQ(run.dialogs()[0]["icon"], "info");
  EXPECT_EQ(run.dialogs()[0]["parent"], "Form1");
  EXPECT_EQ(run.widget("Button2")["sensitive"], "1");
  EXPECT_EQ(run.widget("Button2")["cursor"], "hand");
  // The listing must show an entry with mode 0644 owned by root, so that ordinary users can still
  // read it.
  EXPECT_NE(run.after("apt.ls").find("-rw-r--r-- 1 root root"), std::string::npos)
      << run.after("apt.ls");
  // A name with a leading dot and a further suffix would be a half-way file that was not renamed
  // or removed.
  EXPECT_EQ(run.after("apt.ls").find(".sources.list."), std::string::npos) << "no temporary left";
}

TEST(Activation, FrozenWritesTheSelectedBranch) {
  struct Case {
    const char* select;
    std::string branch;
  };
  // With no select step the list stays on the installed release, chosen at start-up. Index 4 is
  // 1.8.6, counting the empty entry as 0 and the installed release as 1. No radio button is
  // clicked, because frozen is the choice the window opens with.
  const Case cases[] = {{"", e2e::kRelease}, {"select:ComboBox1:4;", "1.8.6"}};
  for (const Case& c : cases) {
    const RunResult run = run_korvinet(
        {.actions = std::string("shown;") + c.select + "click:Button1;dialog:ok;dump;close"});
    ASSERT_EQ(run.exit_code, 0) << run.transcript();
    EXPECT_EQ(run.after("sources.list"), frozen(c.branch));
    EXPECT_EQ(run.commands(), kRefreshRun);
    EXPECT_EQ(run.dialog_texts(), std::vector<std::string>{kFrozenDone});
    EXPECT_EQ(run.widget("Button2")["sensitive"], "1");
  }
}

TEST(Activation, FrozenWithTheEmptyEntryIsRefusedThenTheReleaseIsSelected) {
  // Two dumps are taken, and the second argument of widget() picks one: 0 is the state after the
  // refusal, 1 the state after the second click.
  const RunResult run =
      run_korvinet({.actions = "shown;select:ComboBox1:0;click:Button1;dialog:ok;dump;"
                               "click:Button1;dialog:ok;dump;close"});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  EXPECT_EQ(run.dialog_texts(), (std::vector<std::string>{kNoBranch, kFrozenDone}));
  // After the refusal: nothing written or run, the installed release selected.
  EXPECT_EQ(run.widget("ComboBox1", 0).number("index"), 1);
  EXPECT_EQ(run.widget("ComboBox1", 0)["text"], e2e::kRelease);
  EXPECT_EQ(run.widget("Button2", 0)["sensitive"], "0");
  // The second click activates it.
  EXPECT_EQ(run.after("sources.list"), frozen(e2e::kRelease));
  // A single refresh for two clicks shows that the refused one ran nothing.
  EXPECT_EQ(run.commands(), kRefreshRun);
  EXPECT_EQ(run.widget("Button2", 1)["sensitive"], "1");
}

TEST(Activation, ReleaseOutsideTheListIsRefusedEveryTime) {
  // 1.8.0 is not among the branches offered, so the refusal has no entry to select. The index
  // stays -1 and the second click meets the same refusal, unlike in the test above, where the
  // first refusal selects the release.
  const RunResult run = run_korvinet({.simhost = {"--put", "/etc/astra_version=1.8.0\\n"},
                                      .actions = "shown;click:Button1;dialog:ok;click:Button1;"
                                                 "dialog:ok;dump;close"});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  EXPECT_EQ(run.dialog_texts(), (std::vector<std::string>{kNoBranch, kNoBranch}));
  EXPECT_EQ(run.after("sources.list"), testing_support::kOldList);
  // The backup is made only when the list is replaced, so a refusal must not leave one.
  EXPECT_FALSE(run.has_after("sources.list.save"));
  EXPECT_TRUE(run.commands().empty());
  EXPECT_EQ(run.widget("ComboBox1").number("index"), -1);
  EXPECT_EQ(run.widget("Button2")["sensitive"], "0");
}

TEST(Activation, StableThenFrozenLeavesOnlyTheFrozenEntries) {
  const RunResult run = run_korvinet(
      {.actions = "shown;click:RadioButton1;click:Button1;dialog:ok;click:RadioButton2;"
                  "click:Button1;dialog:ok;close"});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  EXPECT_EQ(run.after("sources.list"), frozen(e2e::kRelease));
  // Each activation saves the list it replaces. After two of them the backup is the stable list
  // from the first, and the list the host began with is in neither file.
  EXPECT_EQ(run.after("sources.list.save"), kStable);
  EXPECT_EQ(run.dialog_texts(), (std::vector<std::string>{kStableDone, kFrozenDone}));
}

TEST(Activation, FailedRefreshIsReportedAndTheUpdateStillEnabled) {
  struct Case {
    std::vector<std::string> simhost;
    std::string note;
    std::vector<std::string> commands;
  };
  // The two rows fail at different points. In the first, apt runs and exits with 100, so the
  // refresh is on record; in the second the terminal itself cannot start, so nothing is recorded
  // and the note gives the reason.
  const Case cases[] = {
      {{"--tool", "apt=fail"}, "код 100", kRefreshRun},
      {{"--tool", "fly-term=missing"},
       message("note-not-started-because", {{"reason", "fly-term: No such file or directory"}}),
       {}},
  };
  for (const Case& c : cases) {
    const RunResult run =
        run_korvinet({.simhost = c.simhost,
                      .actions = "shown;click:RadioButton1;click:Button1;dialog:ok;dump;close"});
    ASSERT_EQ(run.exit_code, 0) << run.transcript();
    EXPECT_EQ(run.dialog_texts(),
              std::vector<std::string>{
                  message("activated-refresh-failed", {{"subtree", "stable"}, {"note", c.note}})});
    EXPECT_EQ(run.after("sources.list"), kStable) << "the sources were written";
    EXPECT_EQ(run.commands(), c.commands);
    // The update depends on the sources having been written, not on the refresh having succeeded.
    EXPECT_EQ(run.widget("Button2")["sensitive"], "1");
  }
}

TEST(Activation, UnwritableSourceListChangesNothingAndRunsNothing) {
  // Here the write itself fails, so the activation ends before the refresh: no backup, no command,
  // and the update button stays disabled.
  const RunResult run = run_korvinet({.simhost = {"--tool", "etc-apt=read-only"},
                                      .actions = "shown;click:Button1;dialog:ok;dump;close"});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  EXPECT_EQ(run.dialog_texts(),
            std::vector<std::string>{message(
                "write-failed", {{"path", "/etc/apt/sources.list"}, {"reason", "Access denied"}})});
  EXPECT_EQ(run.after("sources.list"), testing_support::kOldList);
  EXPECT_FALSE(run.has_after("sources.list.save"));
  EXPECT_TRUE(run.commands().empty());
  EXPECT_EQ(run.widget("Button2")["sensitive"], "0");
}

TEST(Activation, FullDiskChangesNothing) {
  // The order in the setup matters: the short list is written while the small tmpfs still has
  // room, then the filler takes the rest. cat ends with an error once the space is gone, and the
  // closing true keeps that from failing the setup.
  const RunResult run = run_korvinet(
      {.simhost = {"--setup",
                   "mount -t tmpfs -o size=16k full /etc/apt && printf 'deb old main\\n' "
                   ">/etc/apt/sources.list && (cat /dev/zero >/etc/apt/filler 2>/dev/null; true)"},
       .actions = "shown;click:Button1;dialog:ok;dump;close"});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  EXPECT_EQ(run.dialog_texts(),
            std::vector<std::string>{message(
                "write-failed", {{"path", "/etc/apt/sources.list"}, {"reason", "Disk Full"}})});
  // The mount hides the host's own list, so the text to be kept is the one line written by the
  // setup, not kOldList.
  EXPECT_EQ(run.after("sources.list"), "deb old main\n");
  EXPECT_TRUE(run.commands().empty());
  EXPECT_EQ(run.widget("Button2")["sensitive"], "0");
}

TEST(Update, RefreshesTheLabelsEachTimeWithoutDoublingThePrefix) {
  // Each update is followed by its own dump, so both refreshes of the labels can be compared. A
  // prefix added to the label's old text instead of to the bare release would show up in the
  // second one.
  const RunResult run = run_korvinet(
      {.simhost = {"--tool", std::string("astra-update=release:") + e2e::kRelease + ".5"},
       .actions = "shown;click:Button1;dialog:ok;click:Button2;dialog:ok;dump;"
                  "click:Button2;dialog:ok;dump;close"});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  EXPECT_EQ(run.dialog_texts(), (std::vector<std::string>{kFrozenDone, kUpdateDone, kUpdateDone}));
  // The refresh belongs to the activation alone; the two updates add only their own runs.
  EXPECT_EQ(run.commands(), concat(concat(kRefreshRun, kUpdateRun), kUpdateRun));
  for (size_t dump : {0u, 1u}) {
    EXPECT_EQ(run.widget("Label2", dump)["text"], std::string("Версия ОС: ") + e2e::kRelease);
    EXPECT_EQ(run.widget("Label4", dump)["text"],
              std::string("Оперативное обновление: ") + e2e::kRelease + ".5");
    EXPECT_EQ(run.widget("ComboBox1", dump)["items"], e2e::offered_items(e2e::kRelease));
    EXPECT_EQ(run.widget("Button2", dump)["sensitive"], "1");
  }
}

TEST(Update, NewReleaseKeepsTheBranchListOfStartUp) {
  // The updater changes the installed release to 1.8.5 while the window is open. The label follows
  // the file, but the list keeps the branches offered for the release found at start-up.
  const RunResult run =
      run_korvinet({.simhost = {"--tool", "astra-update=run:echo 1.8.5 >/etc/astra_version"},
                    .actions = "shown;click:Button1;dialog:ok;click:Button2;dialog:ok;dump;close"});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  EXPECT_EQ(run.widget("Label2")["text"], "Версия ОС: 1.8.5");
  EXPECT_EQ(run.widget("ComboBox1")["items"], e2e::offered_items(e2e::kRelease));
}

TEST(Update, FailedUpdateIsReportedAfterTheLabelsAreRefreshed) {
  struct Case {
    std::vector<std::string> simhost;
    std::string text;
  };
  // Three ways to fail: an exit code, a program that cannot be started, and a signal, where TERM
  // is reported by its number, 15. The first row also writes a new build before failing, so a
  // label left stale by the failure would be noticed.
  const Case cases[] = {
      {{"--tool", "astra-update=fail:3", "--tool",
        std::string("astra-update=release:") + e2e::kRelease + ".6"},
       message("update-failed", {{"note", "код 3"}})},
      {{"--tool", "astra-update=missing"},
       message("update-failed",
               {{"note", message("note-not-started-because",
                                 {{"reason", "astra-update: No such file or directory"}})}})},
      {{"--tool", "astra-update=signal:TERM"}, message("update-failed", {{"note", "сигнал 15"}})},
  };
  for (const Case& c : cases) {
    const RunResult run = run_korvinet(
        {.simhost = c.simhost,
         .actions = "shown;click:Button1;dialog:ok;click:Button2;dialog:ok;dump;close"});
    ASSERT_EQ(run.exit_code, 0) << run.transcript();
    EXPECT_EQ(run.dialog_texts(), (std::vector<std::string>{kFrozenDone, c.text}))
        << run.transcript();
    EXPECT_EQ(run.widget("Label2")["text"], std::string("Версия ОС: ") + e2e::kRelease);
    // The last character of build_version, its newline, is cut off because the label does not show
    // it.
    EXPECT_EQ(run.widget("Label4")["text"],
              "Оперативное обновление: " +
                  run.after("build_version").substr(0, run.after("build_version").size() - 1));
  }
}

TEST(Update, DirectoryAtAReleasePathStopsAtThatRead) {
  struct Case {
    const char* path;
    std::string label2, label4;
  };
  const std::string build = "Оперативное обновление: " + testing_support::host_fact("build");
  // The release is read before the build. A directory at the first path leaves both labels as they
  // were; at the second, the release label already shows 1.8.4 and only the build label keeps its
  // old text.
  const Case cases[] = {
      {"/etc/astra_version", "Версия ОС: " + testing_support::host_fact("release"), build},
      {"/etc/astra/build_version", "Версия ОС: 1.8.4", build},
  };
  for (const Case& c : cases) {
    // The echo comes first, so in the first row its file is removed again, while in the second it
    // stays and gives 1.8.4. The rm is needed because mkdir fails where a file exists.
    const std::string script =
        std::string("echo 1.8.4 >/etc/astra_version; rm -f ") + c.path + "; mkdir " + c.path;
    const RunResult run = run_korvinet(
        {.simhost = {"--tool", "astra-update=run:" + script},
         .actions = "shown;click:Button1;dialog:ok;click:Button2;dialog:ok;dump;close"});
    ASSERT_EQ(run.exit_code, 0) << run.transcript();
    const auto dialogs = run.dialogs();
    // Must stop the test on another count, since the second box is indexed below.
    ASSERT_EQ(dialogs.size(), 2u) << run.transcript();
    EXPECT_EQ(dialogs[1]["text"], e2e::error_dialog_text("Access denied.")) << c.path;
    EXPECT_EQ(dialogs[1]["title"], "korvinet");
    EXPECT_EQ(run.widget("Label2")["text"], c.label2) << c.path;
    EXPECT_EQ(run.widget("Label4")["text"], c.label4) << c.path;
  }
}

TEST(Activation, TabReachesTheUpdateButtonOnceEnabled) {
  // After the click the focus is on Button1. From there the Tabs pass the radio group and the list
  // before reaching Button2.
  const RunResult run =
      run_korvinet({.actions = "shown;click:Button1;dialog:ok;key:Tab;key:Tab;key:Tab;dump;close"});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  EXPECT_EQ(run.widget("Button2")["focus"], "1") << run.transcript();
}

}  // namespace

namespace {

// The whole job from the keyboard alone: Tab order, arrows in the radio group
// and the list, Return and Space on the buttons, Return in the boxes.
TEST(Keyboard, WholeJobWithoutThePointer) {
  struct Case {
    const char* name;
    std::string keys;
    std::string list;
    std::string done;
  };
  // In the first row two Tabs lead from Button1 to the list, Down moves from the installed release
  // at index 1 to 1.8.4 at index 2, and two Shift+Tabs (ISO_Left_Tab) lead back. In the second row
  // one Tab reaches the radio group, Up moves from frozen to stable, and one Shift+Tab returns.
  const Case cases[] = {
      {"frozen 1.8.4 from the list",
       "key:Tab;key:Tab;key:Down;key:ISO_Left_Tab;key:ISO_Left_Tab;key:Return;", frozen("1.8.4"),
       kFrozenDone},
      {"stable by the arrow key", "key:Tab;key:Up;key:ISO_Left_Tab;key:space;", kStable,
       kStableDone},
  };
  for (const Case& c : cases) {
    // Both rows share the ending: once the box is closed the focus is on Button1 again, and three
    // Tabs reach the update button, which the activation has enabled by then.
    const RunResult run = run_korvinet(
        {.actions = "shown;" + c.keys +
                    "dialog:return;key:Tab;key:Tab;key:Tab;key:space;dialog:return;dump;close"});
    ASSERT_EQ(run.exit_code, 0) << c.name << run.transcript();
    EXPECT_EQ(run.after("sources.list"), c.list) << c.name;
    EXPECT_EQ(run.dialog_texts(), (std::vector<std::string>{c.done, kUpdateDone})) << c.name;
    EXPECT_EQ(run.commands(), concat(kRefreshRun, kUpdateRun)) << c.name;
  }
}

}  // namespace
