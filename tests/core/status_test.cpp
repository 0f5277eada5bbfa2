#include "core/status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <vector>

#include "core/branches.h"
#include "core/report.h"
#include "support/fixtures.h"
#include "support/host_paths.h"

namespace {

using testing_support::expected_list;
using testing_support::fixture;
using testing_support::message;
using testing_support::write_file;

using testing_support::kDirectory;
using testing_support::kMissing;
const std::string kMirror = "http://mirror.example.org/astra";

class StatusTest : public ::testing::Test {
 protected:
  void put(const std::string& path, const std::string& what) {
    testing_support::put_file(path, what);
  }
  testing_support::TempDir dir_;
  core::HostPaths paths_ = testing_support::host_paths(dir_);
};

// What a host holds, said line by line and as JSON; nothing is changed.
TEST_F(StatusTest, EachKindOfHost) {
  const std::string time = "2026-12-16T10:20:30Z";
  const std::string version =
      message("status-version", {{"caption", "Версия ОС:"}, {"version", "1.8.3"}});
  const std::string build =
      message("status-build", {{"caption", "Оперативное обновление:"}, {"build", "1.8.3.2"}});
  const std::string saved = message("status-saved", {{"path", paths_.save}});
  const std::string unsaved = message("status-not-saved");
  const std::string changed = message("status-changed", {{"time", time}});
  std::string branches;
  for (const std::string& b : core::branches_for("1.8.3"))
    branches += (branches.empty() ? "" : ", ") + b;
  const std::string offered = message("status-branches", {{"branches", branches}});
  const auto list = [](const std::string& words) {
    return message("status-list", {{"list", words}});
  };
  struct Case {
    const char* name;
    std::string version, build, list, save;
    std::vector<std::string> lines;
    const char* kind;  // the JSON's "list"
    const char* branch;
    const char* mirror;
  };
  const Case cases[] = {
      {"stable",
       "1.8.3\n",
       "1.8.3.2\n",
       expected_list(""),
       fixture("old.list"),
       {version, build, offered, list("stable"), saved, changed},
       "stable",
       nullptr,
       nullptr},
      {"frozen",
       "1.8.3\n",
       "1.8.3.2\n",
       expected_list("1.8.4"),
       kMissing,
       {version, build, offered, list(message("list-frozen", {{"branch", "1.8.4"}})), unsaved,
        changed},
       "frozen",
       "1.8.4",
       nullptr},
      {"frozen through a mirror",
       "1.8.3\n",
       "1.8.3.2\n",
       expected_list("1.8.3", kMirror),
       fixture("old.list"),
       {version, build, offered,
        list(message("list-at-mirror", {{"list", message("list-frozen", {{"branch", "1.8.3"}})},
                                        {"mirror", kMirror}})),
        saved, changed},
       "frozen",
       "1.8.3",
       kMirror.c_str()},
      {"a foreign list",
       "1.8.3\n",
       "1.8.3.2\n",
       fixture("old.list"),
       kMissing,
       {version, build, offered, list(message("list-other")), unsaved, changed},
       "other",
       nullptr,
       nullptr},
      {"no list",
       "1.8.3\n",
       "1.8.3.2\n",
       kMissing,
       kMissing,
       {version, build, offered, list(message("list-none")), unsaved},
       "none",
       nullptr,
       nullptr},
      {"an unreadable list",
       "1.8.3\n",
       "1.8.3.2\n",
       kDirectory,
       kMissing,
       {version, build, offered,
        list(message("read-failed", {{"path", paths_.list}, {"reason", "Access denied"}})), unsaved,
        changed},
       "unreadable",
       nullptr,
       nullptr},
      {"no release file",
       kMissing,
       "1.8.3.2\n",
       fixture("old.list"),
       kMissing,
       {message("no-os"), list(message("list-other")), unsaved, changed},
       "other",
       nullptr,
       nullptr},
      {"an unreadable build file",
       "1.8.3\n",
       kDirectory,
       expected_list(""),
       kMissing,
       {version, message("read-failed", {{"path", paths_.build}, {"reason", "Access denied"}}),
        list("stable"), unsaved, changed},
       "stable",
       nullptr,
       nullptr},
      {"a release that is not 1.8",
       "1.7.5\n",
       "1.7.5.16\n",
       fixture("old.list"),
       kMissing,
       {message("status-version", {{"caption", "Версия ОС:"}, {"version", "1.7.5"}}),
        message("status-build", {{"caption", "Оперативное обновление:"}, {"build", "1.7.5.16"}}),
        message("status-no-branches"), list(message("list-other")), unsaved, changed},
       "other",
       nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    put(paths_.version, c.version);
    put(paths_.build, c.build);
    put(paths_.list, c.list);
    put(paths_.save, c.save);
    const utimbuf when{1797416430, 1797416430};  // 2026-12-16T10:20:30Z
    ::utime(paths_.list.c_str(), &when);
    const core::HostStatus status = core::host_status(paths_);
    std::string want;
    for (const std::string& line : c.lines) want += line + "\n";
    EXPECT_EQ(core::status_text(status, paths_), want) << c.name;

    const std::string file = dir_ / "status.json";
    write_file(file, core::status_json(status, paths_));
    const auto quoted = [](const char* value) {
      return value ? "'" + std::string(value) + "'" : std::string("None");
    };
    const std::string check =
        "/usr/bin/python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
        "assert d['list']=='" +
        std::string(c.kind) + "' and d['branch']==" + quoted(c.branch) +
        " and d['mirror']==" + quoted(c.mirror) +
        ", d; "
        "assert d['save']==(sys.argv[2]=='1') and d['messages']==sys.argv[3].splitlines(), d; "
        "assert len(d['message_ids'])==len(d['messages']) and "
        "('status-branches' in d['message_ids'])==bool(d['branches']), d; "
        "assert d['list_changed']==(None if sys.argv[4]=='0' else '" +
        time + "'), d\" " + file + " " + (c.save == kMissing ? "0" : "1") + " '" + want + "' " +
        (c.list == kMissing ? "0" : "1");
    EXPECT_EQ(std::system(check.c_str()), 0) << c.name;
    // Looking changes nothing: no .save made, the list not touched.
    struct stat info {};
    EXPECT_EQ(::lstat(paths_.save.c_str(), &info) == 0, c.save != kMissing) << c.name;
    if (c.list != kMissing) {
      ASSERT_EQ(::stat(paths_.list.c_str(), &info), 0);
      EXPECT_EQ(info.st_mtim.tv_sec, when.modtime) << c.name;
    }
  }
}

}  // namespace
