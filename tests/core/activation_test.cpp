/*
 * Runs core::activate, core::restore and core::update against a host made of files in a temporary
 * directory, with a fake runner in place of the real commands. A test puts the release files, the
 * list and the .save in place, calls the function under test, then compares its status and
 * message, the files left behind and the commands that ran. The runner shares the fixture's state:
 * it notes each command in ran_, lets during_ interfere and answers from outcomes_. GoogleTest
 * builds a new fixture for each test, but the cases of one table share a directory, so a loop has
 * to reset whatever its checks depend on.
 */
#include "core/activation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "core/branches.h"
#include "core/change_record.h"
#include "core/update.h"
#include "support/fixtures.h"
#include "support/host_paths.h"

namespace {

using core::Activation;
using core::Choice;
using core::Outcome;
using core::Result;
using core::Steps;
using core::Subtree;
using Kind = core::Outcome::Kind;
using testing_support::expected_list;
using testing_support::fixture;
using testing_support::read_file;
using testing_support::write_file;

// What a file of the host is before the activation.
using testing_support::kDirectory;
using testing_support::kMissing;
using testing_support::kUnreadable;

// A host in a directory, and a runner that records the words it is given and
// ends them as told.
class ActivationTest : public ::testing::Test {
 protected:
  // `what` is either the text to write or one of the markers kMissing, kDirectory and kUnreadable,
  // which describe a state of the path and not its content.
  void put(const std::string& path, const char* what) { testing_support::put_file(path, what); }
  std::string list() const { return read_file(paths_.list); }
  bool has_save() const { return std::filesystem::exists(paths_.save); }
  // Reads the files as they are at the moment of the call, through a handle of its own. A test
  // that changes the version or build file therefore has to do so before calling this.
  core::Release release() {
    core::Fd handle;
    return core::read_release(paths_, handle);
  }

  // The returned runner holds `this` and copies nothing, so it sees later changes to outcomes_ and
  // during_ and must not outlive the fixture. The order matters: the command is recorded first,
  // then during_ runs, and the outcome is looked up last. A command with no entry in outcomes_
  // ends with exit code 0.
  core::Runner runner() {
    return [this](const core::Job& job) {
      ran_.emplace_back(job.words);
      if (during_) during_(job);
      const auto it = outcomes_.find(std::string(job.words));
      return it == outcomes_.end() ? Outcome{Kind::Exited, 0} : it->second;
    };
  }

  // Has to stay above paths_: members are initialised in the order they are declared, and paths_
  // is built from dir_.
  testing_support::TempDir dir_;
  core::HostPaths paths_ = testing_support::host_paths(dir_);
  std::vector<std::string> ran_;
  std::map<std::string, Outcome> outcomes_;
  std::function<void(const core::Job&)> during_;  // what happens while a command runs
};

const std::string kRefresh(core::kRefreshWords);
// The branches a 1.8.3 host is offered (its own and every later one of
// core/branches.txt), as a refusal lists them.
const std::string kOfferedOn183 = [] {
  std::string out;
  // The separator goes before every branch but the first, so a single branch is listed without a
  // comma.
  for (const std::string& b : core::branches_for("1.8.3")) out += (out.empty() ? "" : ", ") + b;
  return out;
}();
const std::string kUpdate(core::kUpdateWords);
using testing_support::message;
const std::string kStableDone = message("activated-and-refreshed", {{"subtree", "stable"}});
const std::string kFrozenDone = message("activated-and-refreshed", {{"subtree", "frozen"}});

TEST_F(ActivationTest, RulesAndSteps) {
  struct Case {
    // The cases use designated initialisers, which must follow the order of these members; what a
    // case leaves out takes the default here. The defaults are a 1.8.3 host with an old list and a
    // successful result.
    const char* name;
    const char* version = "1.8.3\n";
    const char* build = "1.8.3.2\n";
    std::string old_list = fixture("old.list");  // kMissing, kDirectory or the content
    Choice choice;
    Result status = Result::Ok;
    std::string message;
    std::string list_after = "";  // "" for "as it was"
    // Stays false when there was no list before: the activation succeeds, but there is nothing to
    // keep.
    bool writes_save = false;
    std::vector<std::string> ran = {};
  };
  // The release matters differently to the two subtrees. A missing version file, or a directory in
  // its place, refuses even stable, while one that cannot be read stops only frozen. A missing
  // build file does not stop stable either. The text is taken up to the line end and no further:
  // "1.8.3 \n" is reported as "1.8.3 " with its space, and in that form it finds no branch to
  // offer.
  const Case cases[] = {
      {.name = "stable",
       .choice = {Subtree::Stable, ""},
       .message = kStableDone,
       .list_after = expected_list(""),
       .writes_save = true,
       .ran = {kRefresh}},
      {.name = "frozen, the installed release",
       .choice = {Subtree::Frozen, "1.8.3"},
       .message = kFrozenDone,
       .list_after = expected_list("1.8.3"),
       .writes_save = true,
       .ran = {kRefresh}},
      {.name = "frozen, a later branch",
       .version = "1.8.1\r\n",
       .build = "x\n",
       .choice = {Subtree::Frozen, "1.8.7"},
       .message = kFrozenDone,
       .list_after = expected_list("1.8.7"),
       .writes_save = true,
       .ran = {kRefresh}},
      {.name = "no list before",
       .old_list = kMissing,
       .choice = {Subtree::Stable, ""},
       .message = kStableDone,
       .list_after = expected_list(""),
       .ran = {kRefresh}},
      {.name = "no OS version file",
       .version = kMissing,
       .choice = {Subtree::Stable, ""},
       .status = Result::Refused,
       .message = message("no-os")},
      {.name = "a directory at the OS version path",
       .version = kDirectory,
       .choice = {Subtree::Stable, ""},
       .status = Result::Refused,
       .message = message("no-os")},
      {.name = "frozen without a branch",
       .choice = {Subtree::Frozen, ""},
       .status = Result::Refused,
       .message = message("no-branch")},
      {.name = "an earlier branch",
       .choice = {Subtree::Frozen, "1.8.2"},
       .status = Result::Refused,
       .message = message("not-offered",
                          {{"branch", "1.8.2"}, {"version", "1.8.3"}, {"offered", kOfferedOn183}})},
      {.name = "a release outside the table",
       .version = "1.8.3 \n",
       .choice = {Subtree::Frozen, "1.8.3"},
       .status = Result::Refused,
       .message = message("none-offered", {{"branch", "1.8.3"}, {"version", "1.8.3 "}})},
      {.name = "words that are no branch",
       .choice = {Subtree::Frozen, "1.8.3; rm -rf /"},
       .status = Result::Refused,
       .message = message(
           "not-offered",
           {{"branch", "1.8.3; rm -rf /"}, {"version", "1.8.3"}, {"offered", kOfferedOn183}})},
      {.name = "frozen, the OS version unreadable",
       .version = kUnreadable,
       .choice = {Subtree::Frozen, "1.8.3"},
       .status = Result::Refused,
       .message = message("read-failed", {{"path", paths_.version}, {"reason", "Disk Full"}})},
      {.name = "frozen, the build version unreadable",
       .build = kDirectory,
       .choice = {Subtree::Frozen, "1.8.3"},
       .status = Result::Refused,
       .message = message("read-failed", {{"path", paths_.build}, {"reason", "Access denied"}})},
      {.name = "stable, the OS version unreadable",
       .version = kUnreadable,
       .build = kMissing,
       .choice = {Subtree::Stable, ""},
       .message = kStableDone,
       .list_after = expected_list(""),
       .writes_save = true,
       .ran = {kRefresh}},
      {.name = "stable, no build version file",
       .build = kMissing,
       .choice = {Subtree::Stable, ""},
       .message = kStableDone,
       .list_after = expected_list(""),
       .writes_save = true,
       .ran = {kRefresh}},
      {.name = "the old list unreadable",
       .old_list = kDirectory,
       .choice = {Subtree::Stable, ""},
       .status = Result::WriteFailed,
       .message = message("read-failed", {{"path", paths_.list}, {"reason", "Access denied"}})},
  };
  for (const Case& c : cases) {
    put(paths_.version, c.version);
    put(paths_.build, c.build);
    put(paths_.list, c.old_list.c_str());
    // A .save left by the case before would make has_save() true for a case that expects none.
    put(paths_.save, kMissing);
    ran_.clear();
    const Activation a = core::activate(c.choice, release(), paths_, runner());
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.message, c.message) << c.name;
    EXPECT_EQ(ran_, c.ran) << c.name;
    // With a directory at the list's path there is no text to read back, so only the status, the
    // message, the commands and the missing .save are checked.
    if (c.old_list != kDirectory) {
      // The one case that starts without a list names its list_after, so the marker kMissing is
      // never compared with file content here.
      EXPECT_EQ(list(), c.list_after.empty() ? c.old_list : c.list_after) << c.name;
    }
    EXPECT_EQ(has_save(), c.writes_save) << c.name;
    if (c.writes_save) {
      EXPECT_EQ(read_file(paths_.save), c.old_list) << c.name;
    }
  }
}

// The second activation finds the chosen entries already in place. Were it to save the list again,
// the .save would become the stable list, and the user's own list from before the first click
// would be lost.
TEST_F(ActivationTest, AnUnchangedListKeepsItsSaveAndIsStillRefreshed) {
  put(paths_.version, "1.8.3\n");
  put(paths_.build, "1.8.3.2\n");
  write_file(paths_.list, fixture("old.list"));
  // Twice the same choice: the list from before the first stays the .save.
  for (int click = 0; click < 2; ++click) {
    ran_.clear();
    const Activation a = core::activate({Subtree::Stable, ""}, release(), paths_, runner());
    EXPECT_EQ(a.status, Result::Ok);
    // Only `changed` tells the two clicks apart: the first replaces the list, the second leaves
    // it, and the status, the message and the refresh are the same for both.
    EXPECT_EQ(a.changed, click == 0);
    EXPECT_EQ(a.message, kStableDone);
    EXPECT_EQ(ran_, std::vector<std::string>{kRefresh}) << "click " << click;
  }
  EXPECT_EQ(list(), expected_list(""));
  EXPECT_EQ(read_file(paths_.save), fixture("old.list"));
}

// A failed refresh does not undo the write unless a rollback is asked for, so the new list is
// expected to stay in each case. The four cases cover the ways an Outcome can fail, each with its
// own note in the message.
TEST_F(ActivationTest, RefreshFailuresAreReportedAfterTheListIsWritten) {
  put(paths_.version, "1.8.3\n");
  put(paths_.build, "1.8.3.2\n");
  struct Case {
    Outcome refresh;
    std::string message;
  };
  const auto failed = [](const std::string& note) {
    return message("activated-refresh-failed", {{"subtree", "stable"}, {"note", note}});
  };
  const Case cases[] = {
      {{Kind::Exited, 100}, failed(message("note-code", {{"number", "100"}}))},
      {{Kind::Signalled, 15}, failed(message("note-signal", {{"number", "15"}}))},
      {{Kind::NotStarted, 0}, failed(message("note-not-started"))},
      {{Kind::TerminalClosed, 0}, failed(message("note-terminal-closed"))},
  };
  for (const Case& c : cases) {
    // Puts the old list back so that each case has a change to make. The .save from the case
    // before stays, as no check here looks at it.
    write_file(paths_.list, fixture("old.list"));
    outcomes_[kRefresh] = c.refresh;
    const Activation a = core::activate({Subtree::Stable, ""}, release(), paths_, runner());
    EXPECT_EQ(a.status, Result::RefreshFailed) << c.message;
    EXPECT_EQ(a.message, c.message);
    EXPECT_EQ(a.refresh, c.refresh);
    EXPECT_EQ(list(), expected_list(""));
  }
}

// The three calls build on each other: a check that promises the change, a write that makes it,
// and a check that then finds nothing left to do. Their order cannot be changed.
TEST_F(ActivationTest, StepsStopWhereAsked) {
  put(paths_.version, "1.8.3\n");
  put(paths_.build, "1.8.3.2\n");
  write_file(paths_.list, fixture("old.list"));
  const Choice choice{Subtree::Frozen, "1.8.4"};
  // For a check, `changed` and new_list tell what a write would do; the file itself must still
  // hold the old list afterwards.
  Activation a = core::activate(choice, release(), paths_, runner(), {.steps = Steps::Check});
  EXPECT_EQ(a.message, message("will-activate", {{"subtree", "frozen"}}));
  EXPECT_TRUE(a.changed);
  EXPECT_EQ(a.new_list, expected_list("1.8.4"));
  EXPECT_EQ(list(), fixture("old.list")) << "checking wrote the list";

  // Steps::Write ends before the refresh, so the message is "activated" and not
  // "activated-and-refreshed", and ran_ is still empty at the end of the test.
  a = core::activate(choice, release(), paths_, runner(), {.steps = Steps::Write});
  EXPECT_EQ(a.message, message("activated", {{"subtree", "frozen"}}));
  EXPECT_EQ(list(), expected_list("1.8.4"));

  a = core::activate(choice, release(), paths_, runner(), {.steps = Steps::Check});
  EXPECT_EQ(a.message, message("already-active", {{"subtree", "frozen"}}));
  EXPECT_FALSE(a.changed);
  EXPECT_TRUE(ran_.empty());
}

TEST_F(ActivationTest, AnUnwritableListIsReportedAndNothingRuns) {
  put(paths_.version, "1.8.3\n");
  put(paths_.build, "1.8.3.2\n");
  // The .save cannot be written: a directory stands at its name.
  write_file(paths_.list, fixture("old.list"));
  ::mkdir(paths_.save.c_str(), 0755);
  // A file inside keeps the directory from being empty, so a plain rmdir could not clear the way
  // for the .save.
  write_file(paths_.save + "/keep", "");
  const Activation a = core::activate({Subtree::Stable, ""}, release(), paths_, runner());
  EXPECT_EQ(a.status, Result::WriteFailed);
  // The message names the list, although it is the .save that could not be written: to the user
  // the list is what failed to change.
  EXPECT_EQ(a.message,
            message("write-failed", {{"path", paths_.list}, {"reason", "Access denied"}}));
  EXPECT_FALSE(a.changed);
  // The old list must survive a .save that fails. If the list were replaced all the same, no copy
  // of the old one would remain.
  EXPECT_EQ(list(), fixture("old.list"));
  EXPECT_TRUE(ran_.empty());
}

// A check must not promise a change the write would then fail to make.
TEST_F(ActivationTest, CheckingMeetsTheFailureTheWriteWould) {
  struct Case {
    const char* name;
    // Works on the case's own copy of the paths: it may put something in the way on disk or point
    // the copy elsewhere, and paths_ itself stays as it was for the next case.
    std::function<void(core::HostPaths&)> arrange;
    const char* reason;  // empty: the check promises the change
  };
  const std::vector<Case> cases = {
      {"writable", [](core::HostPaths&) {}, ""},
      {"a directory at the .save",
       [](core::HostPaths& p) {
         ::mkdir(p.save.c_str(), 0755);
         write_file(p.save + "/keep", "");
       },
       "Access denied"},
      {"the list's folder gone",
       [](core::HostPaths& p) {
         // Moves the list into a folder the test does not create. The .save is derived from the
         // list's path, so it has to be set after it, or it would still point to the old folder.
         p.list = p.list + ".d/sources.list";
         p.save = p.list + ".save";
       },
       "File not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(paths_.version, "1.8.3\n");
    put(paths_.build, "1.8.3.2\n");
    put(paths_.save, kMissing);
    write_file(paths_.list, fixture("old.list"));
    core::HostPaths paths = paths_;
    c.arrange(paths);
    const Choice choice{Subtree::Frozen, "1.8.4"};
    // The check runs first, on the same host as the write. If it left anything behind, the write
    // would meet a different host and the comparisons of the two would mean nothing.
    const Activation checked =
        core::activate(choice, release(), paths, runner(), {.steps = Steps::Check});
    const Activation written =
        core::activate(choice, release(), paths, runner(), {.steps = Steps::Write});
    EXPECT_EQ(checked.status, written.status);
    EXPECT_EQ(checked.changed, written.changed);
    // Looks at the first character: an empty reason means that both calls succeed. Their messages
    // then differ, "will-activate" against "activated", so the two are compared with each other
    // only when both fail.
    if (*c.reason) {
      EXPECT_EQ(checked.status, Result::WriteFailed);
      EXPECT_EQ(checked.message,
                message("write-failed", {{"path", paths.list}, {"reason", c.reason}}));
      EXPECT_EQ(checked.message, written.message);
    } else {
      EXPECT_EQ(checked.message, message("will-activate", {{"subtree", "frozen"}}));
    }
    // Clears what the case left at the real .save, which may be a directory with a file in it.
    put(paths_.save, kMissing);
  }
  EXPECT_TRUE(ran_.empty());
}

// The outcome of the command and the reading of the release are reported apart. An updater that
// exits with 0 but leaves no build file still gives "update-done", with ENOENT in release.error.
TEST_F(ActivationTest, TheUpdateRunsThenReadsTheReleaseAgain) {
  struct Case {
    const char* name;
    Outcome outcome;
    // Put in place before the call, as the fake runner changes no files: it stands for what the
    // updater left behind.
    const char* build_after;
    std::string message;
    int error;
  };
  const Case cases[] = {
      {"succeeds", {Kind::Exited, 0}, "1.8.3.9\n", message("update-done"), 0},
      {"fails", {Kind::Exited, 3}, "1.8.3.2\n", message("update-failed", {{"note", "код 3"}}), 0},
      {"the build version gone", {Kind::Exited, 0}, kMissing, message("update-done"), ENOENT},
  };
  for (const Case& c : cases) {
    put(paths_.version, "1.8.4\n");
    put(paths_.build, c.build_after);
    outcomes_[kUpdate] = c.outcome;
    ran_.clear();
    core::Fd handle;
    const core::Update u = core::update(paths_, runner(), handle);
    EXPECT_EQ(ran_, std::vector<std::string>{kUpdate}) << c.name;
    EXPECT_EQ(u.outcome, c.outcome) << c.name;
    EXPECT_EQ(u.message, c.message) << c.name;
    EXPECT_EQ(u.release.version, "1.8.4") << c.name;
    EXPECT_EQ(u.release.error, c.error) << c.name;
    // After a read error the build is not compared, but the version, whose file is there, is still
    // expected to be "1.8.4".
    if (!c.error) {
      EXPECT_EQ(u.release.build, std::string(c.build_after).substr(0, 7)) << c.name;
    }
    EXPECT_FALSE(handle.is_open()) << c.name;
  }
}

// A rollback may only undo the run's own work. It has to put back both the list and the .save from
// before, and must leave a list that no longer is the one the run wrote.
TEST_F(ActivationTest, RollbackPutsTheOldListBackWhenTheRefreshFails) {
  put(paths_.version, "1.8.3\n");
  put(paths_.build, "1.8.3.2\n");
  using Rollback = Activation::Rollback;
  struct Case {
    const char* name;
    std::string before;  // the list before the activation
    std::string save;    // the .save before it: kMissing or the content
    Outcome refresh;
    bool rollback;
    // Plays another program that touches the list between the write and the end of the refresh;
    // empty when nobody does.
    std::function<void()> meanwhile;  // during the refresh
    std::string list_after;
    std::string save_after;  // kMissing or the content
    // Done when the old files are back, ListChanged when the list was no longer the run's own, and
    // None when no rollback was asked for, the refresh succeeded or the list had not been changed.
    Rollback rolled_back;
    std::string message;
  };
  const std::string old = fixture("old.list");
  const std::string frozen = expected_list("1.8.3");
  const std::string stable = expected_list("");
  const auto failed = [](const char* key) {
    return message(key, {{"subtree", "stable"}, {"note", "код 100"}});
  };
  // Differs from both the old list and the chosen one, so neither a rollback nor a kept activation
  // could be mistaken for it.
  const std::string someone_elses = "deb https://repo.example.org/site site main\n";
  const Outcome fails{Kind::Exited, 100};
  // In the second case the .save holds the frozen list beforehand. The activation puts the old
  // list there, and the rollback has to bring the frozen one back too; restoring the list alone
  // would leave the .save changed by a run that failed. In the fifth case the list is already the
  // stable one, so nothing was written and there is nothing to roll back, even though the refresh
  // fails.
  const Case cases[] = {
      {"refresh fails, no .save before",
       old,
       kMissing,
       fails,
       true,
       {},
       old,
       kMissing,
       Rollback::Done,
       failed("activated-refresh-failed-rolled-back")},
      {"refresh fails: the .save is the one from before, not the refused list",
       old,
       frozen,
       fails,
       true,
       {},
       old,
       frozen,
       Rollback::Done,
       failed("activated-refresh-failed-rolled-back")},
      {"refresh fails, no rollback asked",
       old,
       kMissing,
       fails,
       false,
       {},
       stable,
       old,
       Rollback::None,
       failed("activated-refresh-failed")},
      {"refresh succeeds",
       old,
       kMissing,
       {Kind::Exited, 0},
       true,
       {},
       stable,
       old,
       Rollback::None,
       message("activated-and-refreshed", {{"subtree", "stable"}})},
      {"the list was already the chosen one",
       stable,
       kMissing,
       fails,
       true,
       {},
       stable,
       kMissing,
       Rollback::None,
       failed("activated-refresh-failed")},
      {"another program rewrote the list during the refresh: its list stays", old, kMissing, fails,
       true, [&] { write_file(paths_.list, someone_elses); }, someone_elses, old,
       Rollback::ListChanged, failed("activated-refresh-failed-list-changed")},
      {"the list is gone during the refresh: nothing is put back", old, kMissing, fails, true,
       [&] { std::remove(paths_.list.c_str()); }, kMissing, old, Rollback::ListChanged,
       failed("activated-refresh-failed-list-changed")},
  };
  for (const Case& c : cases) {
    write_file(paths_.list, c.before);
    put(paths_.save, c.save.c_str());
    outcomes_[kRefresh] = c.refresh;
    // Set anew for each case, as it refers to this round's `c`. The test inside is needed because
    // calling an empty std::function throws std::bad_function_call.
    during_ = [&](const core::Job&) {
      if (c.meanwhile) c.meanwhile();
    };
    const Activation a = core::activate({Subtree::Stable, ""}, release(), paths_, runner(),
                                        {.rollback = c.rollback});
    // A missing file is turned into the marker kMissing, so one comparison covers both a list that
    // is gone and one with the wrong content. The .save is handled in the same way.
    EXPECT_EQ(std::filesystem::exists(paths_.list) ? list() : kMissing, c.list_after) << c.name;
    EXPECT_EQ(has_save() ? read_file(paths_.save) : kMissing, c.save_after) << c.name;
    EXPECT_EQ(a.rollback, c.rolled_back) << c.name;
    EXPECT_EQ(a.message, c.message) << c.name;
  }
}

// A run cut off (its record left pending) is undone before the next begins:
// what it wrote goes back, and the next run's .save is the list from before.
TEST_F(ActivationTest, ARunCutOffIsUndoneFirst) {
  put(paths_.version, "1.8.3\n");
  put(paths_.build, "1.8.3.2\n");
  write_file(paths_.list, fixture("old.list"));
  ASSERT_EQ(core::activate({Subtree::Frozen, "1.8.3"}, release(), paths_, runner()).status,
            Result::Ok);
  // As a run cut off after its writes would leave it: the record still
  // pending.
  std::optional<core::ChangeRecord> done;
  // The record of a finished run is the raw material for the pending one: it is read, set to
  // Pending and written under the pending name. The finished record is then removed, so that the
  // pending one is all the next run finds.
  ASSERT_EQ(core::read_record(paths_.record, done), 0);
  ASSERT_TRUE(done);
  done->state = core::ChangeRecord::State::Pending;
  write_file(paths_.pending, core::serialize(*done));
  std::remove(paths_.record.c_str());

  // Two steps happen in this call: the frozen list of the cut-off run is replaced by the old one,
  // and then stable is activated over that. Without the first step the .save would end up with the
  // frozen list, not the old one.
  const Activation a = core::activate({Subtree::Stable, ""}, release(), paths_, runner());
  EXPECT_EQ(a.status, Result::Ok);
  EXPECT_EQ(core::texts_of(a.notes), std::vector<std::string>{message("interrupted-undone")});
  EXPECT_EQ(list(), expected_list(""));
  EXPECT_EQ(read_file(paths_.save), fixture("old.list")) << "the list from before the cut-off run";
  EXPECT_FALSE(std::filesystem::exists(paths_.pending));
}

// A restore undoes the last activation exactly, the .save included, and
// once it has, a restore changes nothing more: it converges.
TEST_F(ActivationTest, RestoreUndoesTheLastActivationOnce) {
  put(paths_.version, "1.8.3\n");
  put(paths_.build, "1.8.3.2\n");
  write_file(paths_.list, fixture("old.list"));
  ASSERT_EQ(core::activate({Subtree::Frozen, "1.8.3"}, release(), paths_, runner()).status,
            Result::Ok);
  EXPECT_EQ(read_file(paths_.save), fixture("old.list"));
  Activation r = core::restore(release(), paths_, runner(), Steps::Check);
  EXPECT_EQ(r.message, message("will-restore"));
  EXPECT_EQ(list(), expected_list("1.8.3")) << "a check changes nothing";
  // Forgets the refresh of the activation, so that only the commands of the restore are counted
  // below.
  ran_.clear();
  r = core::restore(release(), paths_, runner());
  EXPECT_EQ(r.status, Result::Ok);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.message, message("restored-and-refreshed"));
  EXPECT_EQ(list(), fixture("old.list"));
  EXPECT_FALSE(has_save()) << "the .save as it was before the activation: none";
  EXPECT_EQ(ran_, std::vector<std::string>{kRefresh});

  // More than one further call is made because a restore that swapped the two lists would look
  // right on every second call; here both must leave the old list in place.
  for (int again = 0; again < 2; ++again) {
    r = core::restore(release(), paths_, runner());
    EXPECT_EQ(r.status, Result::Ok) << again;
    EXPECT_FALSE(r.changed) << again;
    EXPECT_TRUE(r.set.empty()) << again;
    EXPECT_EQ(r.message, message("already-restored")) << again;
    EXPECT_EQ(list(), fixture("old.list")) << again;
    EXPECT_FALSE(has_save()) << again;
  }
  EXPECT_EQ(core::restore(release(), paths_, runner(), Steps::Check).message,
            message("already-restored"));
}

// Without a record (an activation by an earlier version), the .save becomes
// the list, the list the .save; then, recorded, a restore changes nothing.
TEST_F(ActivationTest, RestoreWithoutARecordPutsTheSaveBack) {
  put(paths_.version, "1.8.3\n");
  put(paths_.build, "1.8.3.2\n");
  // Both files are written by hand and no activation runs, so there is no record and the restore
  // has only the .save to go by.
  write_file(paths_.list, expected_list("1.8.3"));
  write_file(paths_.save, fixture("old.list"));
  Activation r = core::restore(release(), paths_, runner());
  EXPECT_EQ(r.status, Result::Ok);
  EXPECT_EQ(list(), fixture("old.list"));
  EXPECT_EQ(read_file(paths_.save), expected_list("1.8.3")) << "the list it replaced is kept";
  // The .save now holds the frozen list, yet this call does not swap it back in: the first restore
  // left a record, and that decides.
  r = core::restore(release(), paths_, runner());
  EXPECT_EQ(r.message, message("already-restored"));
  EXPECT_EQ(list(), fixture("old.list"));

  // Takes away both sources of a restore, the record and the .save. What remains is a refusal that
  // runs no command and leaves the list alone.
  std::remove(paths_.record.c_str());
  put(paths_.save, kMissing);
  ran_.clear();
  r = core::restore(release(), paths_, runner());
  EXPECT_EQ(r.status, Result::Refused);
  EXPECT_EQ(r.message, message("nothing-saved", {{"path", paths_.save}}));
  EXPECT_EQ(list(), fixture("old.list"));
  EXPECT_TRUE(ran_.empty());

  // A .save that is a link is never read through: what it names might be
  // anyone's.
  ASSERT_EQ(::symlink("secret", paths_.save.c_str()), 0);
  // The link points to a name the test never creates, yet the answer is not "nothing-saved": the
  // link itself is noticed, and refused for what it is.
  r = core::restore(release(), paths_, runner());
  EXPECT_EQ(r.status, Result::Refused);
  EXPECT_EQ(r.message, message("save-not-a-file", {{"path", paths_.save}}));

  // The link is still at the .save here, so getting "no-os" shows that the release is checked
  // before the .save is looked at.
  put(paths_.version, kMissing);
  EXPECT_EQ(core::restore(release(), paths_, runner()).message, message("no-os"));
}

// Only a 1.8 host is moved to 1.8's repositories: any other release, or an
// empty line, is refused before anything is written, whatever the choice.
TEST_F(ActivationTest, OnlyAOnePointEightHostIsMoved) {
  struct Case {
    const char* version;
    bool one_eight;
  };
  const Case cases[] = {
      {"1.8\n", true},     {"1.8.3\n", true},   {"1.8.8\n", true},    {" 1.8.12\t\r\n", true},
      {"1.7.5\n", false},  {"2.12\n", false},   {"\n", false},        {"", false},
      {"1.8.\n", false},   {"1.80\n", false},   {"11.8.3\n", false},  {"1.8.3a\n", false},
      {"1.8 .3\n", false}, {"1.8.-1\n", false}, {"1.8.3.1\n", false},
  };
  for (const Case& c : cases) {
    put(paths_.version, c.version);
    put(paths_.build, "1.8.3.2\n");
    put(paths_.list, fixture("old.list").c_str());
    put(paths_.save, kMissing);
    ran_.clear();
    const core::Activation a = core::activate({Subtree::Stable, ""}, release(), paths_, runner());
    EXPECT_EQ(a.status, c.one_eight ? Result::Ok : Result::Refused) << c.version;
    EXPECT_EQ(list(), c.one_eight ? expected_list("") : fixture("old.list")) << c.version;
    EXPECT_EQ(has_save(), c.one_eight) << c.version;
    if (!c.one_eight) {
      EXPECT_EQ(a.message, message("no-os")) << c.version;
      // The id is checked beside the text, as a caller may tell messages apart by it.
      EXPECT_EQ(a.message.id, core::Message::NoOs) << c.version;
      EXPECT_TRUE(ran_.empty()) << c.version;
      // The same refusal has to come for frozen and for a mere check, so a check cannot promise
      // what the activation would refuse.
      EXPECT_TRUE(core::activate({Subtree::Frozen, "1.8.3"}, release(), paths_, runner(),
                                 {.steps = Steps::Check})
                      .message == message("no-os"))
          << c.version;
    }
  }
}

// A frozen pin that the update would break is refused before anything is
// written while an entry of another branch is left on; turned off, or of
// the same branch, or for stable, the run goes on.
TEST_F(ActivationTest, AnUpdateThatWouldLeaveTheBranchIsRefusedFirst) {
  const std::string entry =
      "deb https://dl.astralinux.ru/astra/stable/1.8_x86-64/main-repository/ "
      "1.8_x86-64 main\n";
  // Lies in the frozen tree of 1.8.3, the branch the cases choose, so an update that reads it
  // stays on that branch.
  const std::string same =
      "deb https://dl.astralinux.ru/astra/frozen/1.8_x86-64/1.8.3/"
      "main-repository/ 1.8_x86-64 main\n";
  const std::string file = paths_.parts + "/old-stable.list";
  struct Case {
    const char* name;
    Choice choice;
    std::string entry;
    // `disable` turns the entry off as part of the activation; `update` announces that an OS
    // update will follow. Only an announced update with the foreign entry left on is refused.
    bool disable, update;
    Result status;
  };
  const Case cases[] = {
      {"another branch, updating", {Subtree::Frozen, "1.8.3"}, entry, false, true, Result::Refused},
      {"another branch, turned off", {Subtree::Frozen, "1.8.3"}, entry, true, true, Result::Ok},
      {"another branch, no update", {Subtree::Frozen, "1.8.3"}, entry, false, false, Result::Ok},
      {"the same branch", {Subtree::Frozen, "1.8.3"}, same, false, true, Result::Ok},
      {"stable", {Subtree::Stable, ""}, entry, false, true, Result::Ok},
  };
  for (const Case& c : cases) {
    put(paths_.version, "1.8.3\n");
    put(paths_.build, "1.8.3.2\n");
    put(paths_.list, fixture("old.list").c_str());
    put(paths_.save, kMissing);
    std::filesystem::create_directories(paths_.parts);
    // Written again for each case, since the case that turns the entry off changes this file.
    write_file(file, c.entry);
    ran_.clear();
    // Collects the notes as they are told. Where an entry is turned off, a.notes is expected to
    // hold one note more than was told here.
    std::vector<core::Said> told;
    const core::Activation a =
        core::activate(c.choice, release(), paths_, runner(),
                       {.disable_entries = c.disable,
                        .then_update = c.update,
                        .notify = [&](const core::Said& note) { told.push_back(note); }});
    EXPECT_EQ(a.status, c.status) << c.name;
    if (c.status == Result::Refused) {
      // The place is given as file and line: the entry is the first line of its file, hence ":1".
      EXPECT_EQ(a.message,
                message("update-would-leave-branch",
                        {{"where", file + ":1"}, {"subtree", "stable"}, {"branch", "1.8.3"}}))
          << c.name;
      EXPECT_EQ(list(), fixture("old.list")) << c.name;
      EXPECT_EQ(read_file(file), c.entry) << c.name;
      EXPECT_FALSE(has_save()) << c.name;
      EXPECT_TRUE(ran_.empty()) << c.name;
      EXPECT_TRUE(told.empty()) << c.name << ": the refusal says it all";
    } else {
      // Each note is told before the refresh runs, as it is known.
      EXPECT_EQ(told.size(), a.notes.size() - (c.disable ? 1 : 0)) << c.name;
      // Compares two truths: the file must be unchanged when the entry was left on, and must have
      // changed when it was to be turned off.
      EXPECT_EQ(read_file(file) == c.entry, !c.disable) << c.name;
    }
  }
}

}  // namespace
