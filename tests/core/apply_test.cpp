#include "core/apply.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "support/temp_dir.h"

namespace {

using core::ApplyRequest;
using core::ApplyResult;
using core::Outcome;
using core::Subtree;
using Status = core::ApplyResult::Status;
using testing_support::read_file;
using testing_support::write_file;

const std::string kOld = "deb https://deb.example.org/debian bookworm main\n";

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
  core::ApplyPaths paths_{dir_ / "astra_version", dir_ / "build_version", dir_ / "sources.list",
                          dir_ / "sources.list.save"};
  std::string old_path_;
};

TEST_F(ApplyTest, ActivatesAsTheWindowDoes) {
  struct Case {
    ApplyRequest request;
    std::string list;
  };
  const Case cases[] = {
      {{Subtree::Stable, "", false, false, false}, core::sources_list(Subtree::Stable, "")},
      {{Subtree::Frozen, "1.8.3", false, false, false},
       core::sources_list(Subtree::Frozen, "1.8.3")},
      {{Subtree::Frozen, "1.8.7", false, false, false},
       core::sources_list(Subtree::Frozen, "1.8.7")},
  };
  for (const Case& c : cases) {
    write_file(paths_.list, kOld);
    const ApplyResult r = core::apply(c.request, paths_);
    EXPECT_EQ(r.status, Status::Ok) << r.message;
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(read_file(paths_.list), c.list);
    EXPECT_EQ(read_file(paths_.save), kOld);
    EXPECT_EQ(r.old_list, kOld);
    EXPECT_EQ(r.new_list, c.list);
  }
  EXPECT_EQ(calls(), "") << "nothing run unless asked";
}

TEST_F(ApplyTest, RefusesWhatTheWindowRefuses) {
  struct Case {
    const char* name;
    ApplyRequest request;
    const char* version;  // nullptr: no version file
    std::string message;
  };
  const Case cases[] = {
      {"no OS version file",
       {Subtree::Stable, "", true, true, false},
       nullptr,
       "Требуется ОС Astra Linux SE 1.8!"},
      {"an earlier branch",
       {Subtree::Frozen, "1.8.2", true, false, false},
       "1.8.3\n",
       "Ошибка! Ветка frozen 1.8.2 не предлагается для версии ОС 1.8.3!"},
      {"no branch for this release",
       {Subtree::Frozen, "1.8.7", false, false, false},
       "1.8.10\n",
       "Ошибка! Ветка frozen 1.8.7 не предлагается для версии ОС 1.8.10!"},
      {"no such branch",
       {Subtree::Frozen, "1.8.3; rm -rf /", false, false, false},
       "1.8.3\n",
       "Ошибка! Ветка frozen 1.8.3; rm -rf / не предлагается для версии ОС 1.8.3!"},
  };
  for (const Case& c : cases) {
    std::remove(paths_.version.c_str());
    if (c.version) write_file(paths_.version, c.version);
    const ApplyResult r = core::apply(c.request, paths_);
    EXPECT_EQ(r.status, Status::Refused) << c.name;
    EXPECT_EQ(core::exit_status(r.status), 3) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
    EXPECT_EQ(read_file(paths_.list), kOld) << c.name;
    EXPECT_EQ(calls(), "") << c.name;
  }
}

TEST_F(ApplyTest, AnUnchangedListIsNotRewritten) {
  const std::string list = core::sources_list(Subtree::Stable, "");
  write_file(paths_.list, list);
  struct stat before {};
  ::stat(paths_.list.c_str(), &before);
  const ApplyResult r = core::apply({Subtree::Stable, "", false, false, false}, paths_);
  struct stat after {};
  ::stat(paths_.list.c_str(), &after);
  EXPECT_EQ(r.status, Status::Ok);
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(before.st_ino, after.st_ino) << "replaced although unchanged";
  EXPECT_FALSE(std::ifstream(paths_.save).good()) << "no .save for an unchanged list";
}

TEST_F(ApplyTest, CheckSaysWhatWouldChangeAndChangesNothing) {
  const ApplyResult r = core::apply({Subtree::Frozen, "1.8.4", true, true, true}, paths_);
  EXPECT_EQ(r.status, Status::Ok);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.new_list, core::sources_list(Subtree::Frozen, "1.8.4"));
  EXPECT_EQ(read_file(paths_.list), kOld);
  EXPECT_FALSE(r.refresh);
  EXPECT_FALSE(r.update);
  EXPECT_EQ(calls(), "");
}

TEST_F(ApplyTest, CommandsAndTheirFailures) {
  struct Case {
    const char* name;
    int apt, updater;
    Status status;
    int exit;
    std::string calls;
    std::string message;
  };
  const Case cases[] = {
      {"both succeed", 0, 0, Status::Ok, 0, "apt update --error-on=any\nastra-update -A -r -T\n",
       "Репозитории stable активированы! Индексы пакетов обновлены! Операция завершена!"},
      {"refresh fails", 100, 0, Status::RefreshFailed, 5, "apt update --error-on=any\n",
       "Репозитории stable активированы, но обновить индексы пакетов не удалось (код 100)."},
      {"update fails", 0, 3, Status::UpdateFailed, 6,
       "apt update --error-on=any\nastra-update -A -r -T\n",
       "Ошибка! Обновление ОС завершилось неудачно (код 3)."},
  };
  for (const Case& c : cases) {
    std::remove((dir_ / "calls").c_str());
    write_file(paths_.build, "1.8.3.2\n");
    tool("apt", c.apt);
    tool("astra-update", c.updater, "echo 1.8.3.9 >" + paths_.build);
    const ApplyResult r = core::apply({Subtree::Stable, "", true, true, false}, paths_);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(core::exit_status(r.status), c.exit) << c.name;
    EXPECT_EQ(calls(), c.calls) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
    EXPECT_EQ(r.build_before, "1.8.3.2") << c.name;
    EXPECT_EQ(r.build_after, c.apt == 0 ? "1.8.3.9" : "1.8.3.2") << c.name;
  }
}

TEST_F(ApplyTest, ACommandThatCannotStartIsReported) {
  ::setenv("PATH", "/nonexistent-korvinet", 1);
  const ApplyResult r = core::apply({Subtree::Stable, "", true, false, false}, paths_);
  EXPECT_EQ(r.status, Status::RefreshFailed);
  EXPECT_EQ(r.refresh, (Outcome{Outcome::Kind::Exited, 127}));
}

TEST_F(ApplyTest, AListThatCannotBeWrittenIsAWriteFailure) {
  std::remove(paths_.list.c_str());
  ::mkdir(paths_.list.c_str(), 0755);
  const ApplyResult r = core::apply({Subtree::Stable, "", true, false, false}, paths_);
  EXPECT_EQ(r.status, Status::WriteFailed);
  EXPECT_EQ(core::exit_status(r.status), 4);
  EXPECT_EQ(r.message, "Ошибка! Не удалось записать " + paths_.list + ": Access denied");
  EXPECT_EQ(calls(), "");
}

TEST_F(ApplyTest, JsonIsOneValidObjectWhateverTheFilesHold) {
  write_file(paths_.build, std::string("1.8\"3\\2\t\x01\xff", 10) + "\n");
  const ApplyResult r = core::apply({Subtree::Stable, "", false, false, false}, paths_);
  const std::string json = core::to_json({Subtree::Stable, "", false, false, false}, r);
  const std::string file = dir_ / "out.json";
  write_file(file, json);
  const std::string check =
      "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "assert d[\"subtree\"]==\"stable\" and d[\"branch\"] is None and d[\"changed\"] is True; "
      "assert d[\"build_before\"]==\"1.8\\\"3\\\\2\\t\\x01\\ufffd\", d[\"build_before\"]; "
      "assert d[\"refresh\"] is None and d[\"status\"]==\"ok\"' " +
      file;
  EXPECT_EQ(std::system(check.c_str()), 0) << json;
}

}  // namespace
