#include "core/apply.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/report.h"
#include "core/sha256.h"
#include "support/audit_fields.h"
#include "support/fixtures.h"
#include "support/host_paths.h"

namespace {

using core::ApplyRequest;
using core::ApplyResult;
using core::Outcome;
using core::Subtree;
using testing_support::expected_list;
using testing_support::kOldList;
using testing_support::message;
using Result = core::Result;
using testing_support::read_file;
using testing_support::write_file;

ApplyRequest request(Subtree subtree, const std::string& branch, bool refresh = false,
                     bool update = false, bool check = false) {
  ApplyRequest r;
  r.choice = {subtree, branch};
  r.refresh = refresh;
  r.update = update;
  r.check = check;
  return r;
}

// A host in a directory: release files, a source list, and apt-get and
// astra-update first on PATH that log their calls and end as told.
class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", (dir_.path() + ":" + old_path_).c_str(), 1);
    write_file(paths_.version, "1.8.3\n");
    write_file(paths_.build, "1.8.3.2\n");
    write_file(paths_.list, kOldList);
    tool("apt-get", 0);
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
  core::HostPaths paths_ = testing_support::host_paths(dir_);
  // What would have gone to the system log.
  std::vector<std::string> audited_;
  core::AuditSink audit_ = [this](const std::string& line) { audited_.push_back(line); };
  core::Runner runner_ = core::run_directly();
  std::string old_path_;
};

TEST_F(ApplyTest, EachStepsMessageInTheWindowsOrder) {
  const std::string done = message("activated-and-refreshed", {{"subtree", "stable"}});
  struct Case {
    const char* name;
    int apt, updater;
    Result status;
    int exit;
    std::string calls;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"both succeed",
       0,
       0,
       Result::Ok,
       0,
       "apt-get update --error-on=any\nastra-update -A -r -T\n",
       {done, message("update-done")}},
      {"refresh fails",
       100,
       0,
       Result::RefreshFailed,
       5,
       "apt-get update --error-on=any\n",
       {message("activated-refresh-failed", {{"subtree", "stable"}, {"note", "код 100"}})}},
      {"update fails",
       0,
       3,
       Result::UpdateFailed,
       6,
       "apt-get update --error-on=any\nastra-update -A -r -T\n",
       {done, message("update-failed", {{"note", "код 3"}})}},
  };
  for (const Case& c : cases) {
    std::remove((dir_ / "calls").c_str());
    write_file(paths_.build, "1.8.3.2\n");
    tool("apt-get", c.apt);
    tool("astra-update", c.updater, "echo 1.8.3.9 >" + paths_.build);
    const ApplyResult r =
        core::apply(request(Subtree::Stable, "", true, true), runner_, paths_, audit_);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(core::exit_status(r.status), c.exit) << c.name;
    EXPECT_EQ(calls(), c.calls) << c.name;
    EXPECT_EQ(core::texts_of(r.messages), c.messages) << c.name;
    EXPECT_EQ(r.message, c.messages.back()) << c.name;
    EXPECT_EQ(r.build_before, "1.8.3.2") << c.name;
    EXPECT_EQ(r.build_after, c.apt == 0 ? "1.8.3.9" : "1.8.3.2") << c.name;
  }
}

// Never started is not failed: the reason comes from exec itself, and a
// command of that name that ends with 127 is still its own failure.
TEST_F(ApplyTest, ACommandThatCannotStartIsReportedWithWhy) {
  ::setenv("PATH", "/nonexistent-korvinet", 1);
  ApplyResult r = core::apply(request(Subtree::Stable, "", true, false), runner_, paths_, audit_);
  EXPECT_EQ(r.status, Result::RefreshFailed);
  const std::string why = "apt-get: No such file or directory";
  EXPECT_EQ(r.refresh, (Outcome{Outcome::Kind::NotStarted, 0, why}));
  EXPECT_EQ(r.message, message("activated-refresh-failed",
                               {{"subtree", "stable"},
                                {"note", message("note-not-started-because", {{"reason", why}})}}));

  ::setenv("PATH", (dir_.path() + ":" + old_path_).c_str(), 1);
  tool("apt-get", 127);
  r = core::apply(request(Subtree::Stable, "", true, false), runner_, paths_, audit_);
  EXPECT_EQ(r.refresh, (Outcome{Outcome::Kind::Exited, 127}));

  // Found, but not a program that can run (and nothing else on PATH).
  write_file(dir_ / "apt-get", "not a program\n");
  ::chmod((dir_ / "apt-get").c_str(), 0644);
  ::setenv("PATH", dir_.path().c_str(), 1);
  r = core::apply(request(Subtree::Stable, "", true, false), runner_, paths_, audit_);
  EXPECT_EQ(r.refresh, (Outcome{Outcome::Kind::NotStarted, 0, "apt-get: Permission denied"}));
}

TEST_F(ApplyTest, CheckChangesAndRunsNothing) {
  const ApplyResult r =
      core::apply(request(Subtree::Frozen, "1.8.4", true, true, true), runner_, paths_, audit_);
  EXPECT_EQ(r.status, Result::Ok);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.message, message("will-activate", {{"subtree", "frozen"}}));
  EXPECT_EQ(r.new_list, expected_list("1.8.4"));
  EXPECT_EQ(read_file(paths_.list), kOldList);
  EXPECT_FALSE(r.refresh);
  EXPECT_FALSE(r.update);
  EXPECT_EQ(calls(), "");
}

TEST_F(ApplyTest, JsonIsOneValidObjectWhateverTheFilesHold) {
  write_file(paths_.version, std::string("1.8\"3\\2\t\x01\xff", 10) + "\n");
  std::remove(paths_.build.c_str());
  ::mkdir(paths_.build.c_str(), 0755);  // unreadable: a warning
  // Not a 1.8 release: refused, and said as one object all the same.
  const ApplyResult r = core::apply(request(Subtree::Stable, ""), runner_, paths_, audit_);
  const std::string json = core::to_json(request(Subtree::Stable, ""), r);
  const std::string file = dir_ / "out.json";
  write_file(file, json);
  const std::string check =
      "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "assert d[\"subtree\"]==\"stable\" and d[\"branch\"] is None and d[\"changed\"] is False; "
      "assert d[\"version_before\"]==\"1.8\\\"3\\\\2\\t\\x01\\ufffd\", d[\"version_before\"]; "
      "assert d[\"build_before\"] is None and d[\"warnings\"]==[sys.argv[2]], d[\"warnings\"]; "
      "assert d[\"warning_ids\"]==[\"read-failed\"], d[\"warning_ids\"]; "
      "assert d[\"messages\"]==[d[\"message\"]]==[sys.argv[3]]; "
      "assert d[\"message_ids\"]==[d[\"message_id\"]]==[\"no-os\"]; "
      "assert d[\"refresh\"] is None and d[\"status\"]==\"refused\"' " +
      file + " '" + message("read-failed", {{"path", paths_.build}, {"reason", "Access denied"}}) +
      "' '" + message("no-os") + "'";
  EXPECT_EQ(std::system(check.c_str()), 0) << json;
}

TEST_F(ApplyTest, RestoreAndRollbackThroughTheCommand) {
  tool("apt-get", 100);
  ApplyRequest activation = request(Subtree::Stable, "", true);
  activation.rollback = true;
  ApplyResult r = core::apply(activation, runner_, paths_, audit_);
  EXPECT_EQ(r.status, Result::RefreshFailed);
  EXPECT_EQ(core::exit_status(r.status), 5);
  EXPECT_EQ(r.rollback, core::Activation::Rollback::Done);
  EXPECT_EQ(read_file(paths_.list), kOldList) << "the list that works is back";

  tool("apt-get", 0);
  r = core::apply(request(Subtree::Stable, "", true), runner_, paths_, audit_);
  ASSERT_EQ(r.status, Result::Ok);
  ApplyRequest undo;
  undo.action = ApplyRequest::Action::Restore;
  r = core::apply(undo, runner_, paths_, audit_);
  EXPECT_EQ(r.status, Result::Ok) << r.message;
  EXPECT_EQ(r.message, message("restored"));
  EXPECT_EQ(read_file(paths_.list), kOldList);
  const std::string json = core::to_json(undo, r);
  EXPECT_NE(json.find(R"("action":"restore","subtree":null)"), std::string::npos) << json;
}

// A site mirror's address: the entries at it, or, for an address that could
// add to them, a refusal before anything is written or run, also when
// checking and with every step asked for.
TEST_F(ApplyTest, ASiteMirrorOrNothingWritten) {
  const std::string mirror = "http://mirror.example.org/astra";
  ApplyRequest activation = request(Subtree::Frozen, "1.8.4", true, true);
  activation.rollback = true;
  activation.choice.mirror = mirror;
  ApplyResult r = core::apply(activation, runner_, paths_, audit_);
  ASSERT_EQ(r.status, Result::Ok) << r.message;
  EXPECT_EQ(read_file(paths_.list), core::sources_list(Subtree::Frozen, "1.8.4", mirror));
  EXPECT_NE(core::to_json(activation, r)
                .find(R"("branch":"1.8.4","mirror":"http://mirror.example.org/astra",)"),
            std::string::npos);
  ASSERT_EQ(audited_.size(), 2u);
  EXPECT_NE(audited_[0].find(" before=other after=frozen:1.8.4@" + mirror + " "), std::string::npos)
      << audited_[0];
  EXPECT_NE(audited_[0].find(" chosen=frozen:1.8.4@" + mirror + " "), std::string::npos);

  write_file(paths_.list, kOldList);
  std::remove(paths_.save.c_str());
  std::remove((dir_ / "calls").c_str());
  audited_.clear();
  const char* bad[] = {
      "",
      "ftp://mirror.example.org/astra",
      "http://mirror.example.org/astra\ndeb [trusted=yes] http://evil.example.org/ x main",
      "http://mirror.example.org/astra 1.8_x86-64 main",
      "http://reader.example.org:secret@mirror.example.org/astra",
      "http://mirror.example.org:99999/astra",
      "http://mirror.example.org/astra/",
      "http://mirror.example.org/../astra",
  };
  for (const char* url : bad) {
    for (const bool check : {false, true}) {
      activation.check = check;
      activation.choice.mirror = url;
      r = core::apply(activation, runner_, paths_, audit_);
      EXPECT_EQ(r.status, Result::Refused) << url;
      EXPECT_EQ(core::exit_status(r.status), 3);
      EXPECT_EQ(r.message, *core::mirror_refusal(url));
      EXPECT_EQ(read_file(paths_.list), kOldList) << url;
      EXPECT_NE(::access(paths_.save.c_str(), F_OK), 0) << url;
      EXPECT_EQ(calls(), "") << url;
    }
  }
  // Each refused activation is on record, its address made harmless.
  ASSERT_EQ(audited_.size(), std::size(bad));
  for (const std::string& line : audited_) {
    EXPECT_NE(line.find(" result=refused "), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find("secret"), std::string::npos) << "no password logged: " << line;
  }
}

// One line for every change and its outcome, from the list as it was on the
// disk before and after; never the list itself.
TEST_F(ApplyTest, EachChangeLeavesOneAuditLine) {
  const std::string old_sha = core::sha256_hex(kOldList);
  const std::string stable_sha = core::sha256_hex(expected_list(""));
  struct Case {
    const char* name;
    ApplyRequest request;
    int apt;
    std::string list_before;
    std::vector<std::map<std::string, std::string>> lines;
  };
  ApplyRequest rollback = request(Subtree::Stable, "", true);
  rollback.rollback = true;
  ApplyRequest undo;
  undo.action = ApplyRequest::Action::Restore;
  undo.refresh = true;
  const Case cases[] = {
      {"refused",
       request(Subtree::Frozen, ""),
       0,
       kOldList,
       {{{"action", "activate"},
         {"before", "other"},
         {"after", "other"},
         {"old_sha256", old_sha},
         {"new_sha256", old_sha},
         {"chosen", "frozen:"},
         {"refresh", "-"},
         {"result", "refused"},
         {"message", message("no-branch")}}}},
      {"unchanged",
       request(Subtree::Stable, "", true),
       0,
       expected_list(""),
       {{{"action", "activate"},
         {"before", "stable"},
         {"after", "stable"},
         {"old_sha256", stable_sha},
         {"new_sha256", stable_sha},
         {"refresh", "ok"},
         {"result", "ok"}}}},
      {"changed, the refresh failed and rolled back",
       rollback,
       100,
       kOldList,
       {{{"action", "activate"},
         {"before", "other"},
         {"after", "other"},
         {"old_sha256", old_sha},
         {"new_sha256", old_sha},
         {"chosen", "stable"},
         {"refresh", "код 100"},
         {"rollback", "done"},
         {"result", "refresh-failed"}}}},
      {"restored",
       undo,
       0,
       expected_list("1.8.4"),
       {{{"action", "restore"},
         {"before", "frozen:1.8.4"},
         {"after", "other"},
         {"new_sha256", old_sha},
         {"refresh", "ok"},
         {"result", "ok"},
         {"message", message("restored-and-refreshed")}}}},
      {"activated and updated",
       request(Subtree::Frozen, "1.8.4", true, true),
       0,
       kOldList,
       {{{"action", "activate"}, {"before", "other"}, {"after", "frozen:1.8.4"}, {"result", "ok"}},
        {{"action", "update"},
         {"before", "frozen:1.8.4"},
         {"after", "frozen:1.8.4"},
         {"version_before", "1.8.3"},
         {"build_before", "1.8.3.2"},
         {"build_after", "1.8.3.9"},
         {"update", "ok"},
         {"result", "ok"},
         {"message", message("update-done")}}}},
  };
  for (const Case& c : cases) {
    audited_.clear();
    write_file(paths_.list, c.list_before);
    write_file(paths_.save, kOldList);
    write_file(paths_.build, "1.8.3.2\n");
    tool("apt-get", c.apt);
    tool("astra-update", 0, "echo 1.8.3.9 >" + paths_.build);
    core::apply(c.request, runner_, paths_, audit_);
    ASSERT_EQ(audited_.size(), c.lines.size()) << c.name;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const std::string line = "action=" + audited_[i];
      const auto got = testing_support::audit_fields(" " + line);
      EXPECT_EQ(got.at("face"), "korvinet-apply") << c.name;
      EXPECT_NE(got.at("user").find(" as "), std::string::npos) << c.name << ": " << line;
      for (const auto& [key, value] : c.lines[i])
        EXPECT_EQ(got.count(key) ? got.at(key) : "(none)", value) << c.name << ", " << key;
      EXPECT_EQ(line.find("deb "), std::string::npos) << c.name << ": the list's content logged";
    }
  }
  // A check changes nothing and leaves no line.
  audited_.clear();
  core::apply(request(Subtree::Stable, "", true, false, true), runner_, paths_, audit_);
  EXPECT_TRUE(audited_.empty());
}

// What the release files or the environment hold cannot forge a field.
// (A host that is not on 1.8 is refused before its version is read into a
// line: what an update leaves in the files is read after it, whatever it is.)
TEST_F(ApplyTest, AuditFieldsCannotBeForged) {
  write_file(dir_ / "next-version", "1.8.3\" result=ok x\n");
  ::setenv("PKEXEC_UID", "0 user=alice", 1);
  ApplyRequest both = request(Subtree::Stable, "", true, true);
  tool("astra-update", 3, "cp " + dir_ / "next-version" + " " + paths_.version);
  core::apply(both, runner_, paths_, audit_);
  ::unsetenv("PKEXEC_UID");
  ASSERT_EQ(audited_.size(), 2u);
  const auto got = testing_support::audit_fields(" action=" + audited_[1]);
  EXPECT_EQ(got.at("result"), "update-failed") << audited_[1];
  EXPECT_EQ(got.at("version_after"), "1.8.3? result=ok x") << audited_[1];
  EXPECT_EQ(got.count("x"), 0u) << audited_[1];
}

// Neither a reader nor a tool that splits on Unicode white space sees a
// field that is not there: each class of character that could make one is a
// '?' in the line, as the ASCII controls are.
TEST_F(ApplyTest, TheTrailReadsAsWritten) {
  struct Case {
    const char* name;
    std::string inside;  // between "1.8" and " result=ok"
  };
  const Case cases[] = {
      {"no-break space", "\u00a0"},         {"next line (NEL)", "\u0085"},
      {"line separator", "\u2028"},         {"paragraph separator", "\u2029"},
      {"right-to-left override", "\u202e"}, {"first strong isolate", "\u2068"},
      {"zero width space", "\u200b"},       {"ideographic space", "\u3000"},
      {"figure space", "\u2007"},           {"byte order mark", "\ufeff"},
      {"a NUL", std::string(1, '\0')},      {"an invalid byte", "\xff"},
  };
  for (const Case& c : cases) {
    write_file(paths_.version, "1.8.3\n");
    write_file(dir_ / "next-version", "1.8" + c.inside + " result=ok\n");
    tool("astra-update", 0, "cp " + dir_ / "next-version" + " " + paths_.version);
    audited_.clear();
    core::apply(request(Subtree::Stable, "", false, true), runner_, paths_, audit_);
    ASSERT_EQ(audited_.size(), 2u) << c.name;
    const std::string& line = audited_[1];
    const std::string expected = c.name == std::string("an invalid byte") ? "1.8\ufffd" : "1.8?";
    EXPECT_NE(line.find(" version_after=\"" + expected + " result=ok\" "), std::string::npos)
        << c.name << ": " << line;
    // Whatever splits the line at white space finds only the plain spaces.
    for (const std::string_view space :
         {"\u00a0", "\u0085", "\u2028", "\u2029", "\u202e", "\u3000"})
      EXPECT_EQ(line.find(space), std::string::npos) << c.name;
  }
}

TEST(Audit, WhoAskedByNumberOnly) {
  struct Case {
    const char* pkexec;
    const char* sudo;
    const char* text;  // the start of Who::text()
  };
  const Case cases[] = {
      {"0", nullptr, "root(0) as "},
      {nullptr, "0", "root(0) as "},
      {"0", "65534", "root(0) as "},  // pkexec's word first
      {"4000000000", nullptr, "?(4000000000) as "},
  };
  for (const Case& c : cases) {
    c.pkexec ? ::setenv("PKEXEC_UID", c.pkexec, 1) : ::unsetenv("PKEXEC_UID");
    c.sudo ? ::setenv("SUDO_UID", c.sudo, 1) : ::unsetenv("SUDO_UID");
    EXPECT_EQ(core::Who::of_this_process().text().rfind(c.text, 0), 0u)
        << c.text << " / " << core::Who::of_this_process().text();
  }
  ::unsetenv("PKEXEC_UID");
  ::unsetenv("SUDO_UID");
}

TEST(Audit, ListKinds) {
  struct Case {
    std::optional<std::string> list;
    bool readable;
    const char* kind;
  };
  const Case cases[] = {
      {expected_list(""), true, "stable"},
      {expected_list("1.8.1"), true, "frozen:1.8.1"},
      {expected_list("1.8.7"), true, "frozen:1.8.7"},
      {kOldList, true, "other"},
      {expected_list("") + "\n", true, "other"},
      {std::nullopt, true, "none"},
      {std::nullopt, false, "unreadable"},
  };
  for (const Case& c : cases) EXPECT_EQ(core::list_kind(c.list, c.readable), c.kind);
}

TEST(Audit, Sha256) {
  struct Case {
    std::string data;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // two padding blocks
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(core::sha256_hex(c.data), c.digest) << c.data.size();
}

}  // namespace
