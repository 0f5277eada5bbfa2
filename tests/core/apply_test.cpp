#include "core/apply.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "support/fixtures.h"

namespace {

using core::ApplyRequest;
using core::ApplyResult;
using core::Outcome;
using core::Subtree;
using testing_support::expected_list;
using testing_support::message;
using Status = core::ApplyResult::Status;
using testing_support::read_file;
using testing_support::write_file;

const std::string kOld = testing_support::fixture("old.list");

ApplyRequest request(Subtree subtree, const std::string& branch, bool refresh = false,
                     bool update = false, bool check = false) {
  ApplyRequest r;
  r.choice = {subtree, branch};
  r.refresh = refresh;
  r.update = update;
  r.check = check;
  return r;
}

// A host in a directory: release files, a source list, and apt and
// astra-update first on PATH that log their calls and end as told.
class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", (dir_.path() + ":" + old_path_).c_str(), 1);
    write_file(paths_.version, "1.8.3\n");
    write_file(paths_.build, "1.8.3.2\n");
    write_file(paths_.list, kOld);
    tool("apt", 0);
    tool("astra-update", 0);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  void tool(const std::string& name, int status, const std::string& also = "") {
    write_file(dir_ / name, "#!/bin/sh\necho \"" + name + " $*\" >>" + dir_ / "calls" + "\n" +
                                also + "\nexit " + std::to_string(status) + "\n");
    ::chmod((dir_ / name).c_str(), 0755);
  }
  std::string calls() const { return read_file(dir_ / "calls"); }

  testing_support::TempDir dir_;
  core::HostPaths paths_{dir_ / "astra_version", dir_ / "build_version", dir_ / "sources.list",
                         dir_ / "sources.list.save"};
  std::string old_path_;
};

TEST_F(ApplyTest, EachStepsMessageInTheWindowsOrder) {
  const std::string done = message("activated-and-refreshed", {{"subtree", "stable"}});
  struct Case {
    const char* name;
    int apt, updater;
    Status status;
    int exit;
    std::string calls;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"both succeed",
       0,
       0,
       Status::Ok,
       0,
       "apt update --error-on=any\nastra-update -A -r -T\n",
       {done, message("update-done")}},
      {"refresh fails",
       100,
       0,
       Status::RefreshFailed,
       5,
       "apt update --error-on=any\n",
       {message("activated-refresh-failed", {{"subtree", "stable"}, {"note", "код 100"}})}},
      {"update fails",
       0,
       3,
       Status::UpdateFailed,
       6,
       "apt update --error-on=any\nastra-update -A -r -T\n",
       {done, message("update-failed", {{"note", "код 3"}})}},
  };
  for (const Case& c : cases) {
    std::remove((dir_ / "calls").c_str());
    write_file(paths_.build, "1.8.3.2\n");
    tool("apt", c.apt);
    tool("astra-update", c.updater, "echo 1.8.3.9 >" + paths_.build);
    const ApplyResult r =
        core::apply(request(Subtree::Stable, "", true, true), core::run_words, paths_);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(core::exit_status(r.status), c.exit) << c.name;
    EXPECT_EQ(calls(), c.calls) << c.name;
    EXPECT_EQ(r.messages, c.messages) << c.name;
    EXPECT_EQ(r.message, c.messages.back()) << c.name;
    EXPECT_EQ(r.build_before, "1.8.3.2") << c.name;
    EXPECT_EQ(r.build_after, c.apt == 0 ? "1.8.3.9" : "1.8.3.2") << c.name;
  }
}

TEST_F(ApplyTest, ACommandThatCannotStartIsReported) {
  ::setenv("PATH", "/nonexistent-korvinet", 1);
  const ApplyResult r =
      core::apply(request(Subtree::Stable, "", true, false), core::run_words, paths_);
  EXPECT_EQ(r.status, Status::RefreshFailed);
  EXPECT_EQ(r.refresh, (Outcome{Outcome::Kind::Exited, 127}));
}

TEST_F(ApplyTest, CheckChangesAndRunsNothing) {
  const ApplyResult r =
      core::apply(request(Subtree::Frozen, "1.8.4", true, true, true), core::run_words, paths_);
  EXPECT_EQ(r.status, Status::Ok);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.message, message("will-activate", {{"subtree", "frozen"}}));
  EXPECT_EQ(r.new_list, expected_list("1.8.4"));
  EXPECT_EQ(read_file(paths_.list), kOld);
  EXPECT_FALSE(r.refresh);
  EXPECT_FALSE(r.update);
  EXPECT_EQ(calls(), "");
}

TEST_F(ApplyTest, JsonIsOneValidObjectWhateverTheFilesHold) {
  write_file(paths_.version, std::string("1.8\"3\\2\t\x01\xff", 10) + "\n");
  std::remove(paths_.build.c_str());
  ::mkdir(paths_.build.c_str(), 0755);  // unreadable: a warning, not a refusal of stable
  const ApplyResult r = core::apply(request(Subtree::Stable, ""), core::run_words, paths_);
  const std::string json = core::to_json(request(Subtree::Stable, ""), r);
  const std::string file = dir_ / "out.json";
  write_file(file, json);
  const std::string check =
      "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "assert d[\"subtree\"]==\"stable\" and d[\"branch\"] is None and d[\"changed\"] is True; "
      "assert d[\"version_before\"]==\"1.8\\\"3\\\\2\\t\\x01\\ufffd\", d[\"version_before\"]; "
      "assert d[\"build_before\"] is None and d[\"warnings\"]==[sys.argv[2]], d[\"warnings\"]; "
      "assert d[\"messages\"]==[d[\"message\"]]==[sys.argv[3]]; "
      "assert d[\"refresh\"] is None and d[\"status\"]==\"ok\"' " +
      file + " '" + message("read-failed", {{"path", paths_.build}, {"reason", "Access denied"}}) +
      "' '" + message("activated", {{"subtree", "stable"}}) + "'";
  EXPECT_EQ(std::system(check.c_str()), 0) << json;
}

TEST_F(ApplyTest, RestoreAndRollbackThroughTheCommand) {
  tool("apt", 100);
  ApplyRequest activation = request(Subtree::Stable, "", true);
  activation.rollback = true;
  ApplyResult r = core::apply(activation, core::run_words, paths_);
  EXPECT_EQ(r.status, Status::RefreshFailed);
  EXPECT_EQ(core::exit_status(r.status), 5);
  EXPECT_TRUE(r.rolled_back);
  EXPECT_EQ(read_file(paths_.list), kOld) << "the list that works is back";

  tool("apt", 0);
  r = core::apply(request(Subtree::Stable, "", true), core::run_words, paths_);
  ASSERT_EQ(r.status, Status::Ok);
  ApplyRequest undo;
  undo.action = ApplyRequest::Action::Restore;
  r = core::apply(undo, core::run_words, paths_);
  EXPECT_EQ(r.status, Status::Ok) << r.message;
  EXPECT_EQ(r.message, message("restored"));
  EXPECT_EQ(read_file(paths_.list), kOld);
  const std::string json = core::to_json(undo, r);
  EXPECT_NE(json.find(R"("action":"restore","subtree":null)"), std::string::npos) << json;
}

}  // namespace
