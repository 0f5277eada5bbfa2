#include "core/entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/activation.h"
#include "core/replace_file.h"
#include "core/sources.h"
#include "support/fixtures.h"
#include "support/host_paths.h"

namespace {

using testing_support::message;
using testing_support::read_file;
using testing_support::write_file;

const std::string kEntryVendor(core::VendorRepositoryUrl);
const std::string kEntryMirror = "http://mirror.example.org/astra";
const std::string kEntryBranch = testing_support::host_fact("release");

// A sources.list.d of every kind of file and entry APT may meet.
class Entries : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_);
    put("old-stable.list", "# left from an earlier setup\ndeb " + kEntryVendor +
                               "/stable/1.8_x86-64/main-repository/ 1.8_x86-64 main contrib\n"
                               "# deb " +
                               kEntryVendor +
                               "/stable/1.8_x86-64/extended-repository/ 1.8_x86-64 main\n");
    put("frozen.sources", "Types: deb\nURIs: " + kEntryVendor +
                              "/frozen/1.8_x86-64/1.8.7/main-repository/\n"
                              "Suites: 1.8_x86-64\nComponents: main\n\n"
                              "Types: deb\nURIs: " +
                              kEntryVendor +
                              "/frozen/1.8_x86-64/1.8.6/main-repository/\n"
                              "Suites: 1.8_x86-64\nComponents: main\nEnabled: no\n");
    put("mirror.list", "deb [arch=amd64] " + kEntryMirror +
                           "/stable/1.8_x86-64/extended-repository/ 1.8_x86-64 main\n");
    put("site.list", "deb https://repo.example.org/site site main\n");
    put("korvinet.sources",
        "Types: deb\nURIs: https://packages.example.org/korvinet\nSuites: korvinet\n"
        "Components: main\nSigned-By: /etc/apt/keyrings/korvinet.gpg\n");
    put("ignored.list.save",
        "deb " + kEntryVendor + "/stable/1.8_x86-64/main-repository/ 1.8_x86-64 main\n");
    put("bad name.list",
        "deb " + kEntryVendor + "/stable/1.8_x86-64/main-repository/ 1.8_x86-64 main\n");
  }
  void put(const std::string& name, const std::string& text) {
    write_file(dir_ + "/" + name, text);
  }
  std::string in(const std::string& name) const { return dir_ + "/" + name; }

  testing_support::TempDir root_;
  std::string dir_ = root_ / "sources.list.d";
};

TEST_F(Entries, TheEnabledOnesAPTReadsAndWhetherTheyAreTheVendors) {
  struct Seen {
    std::string where, uri, subtree;
    bool vendor;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  for (const core::OtherEntry& e : core::other_entries(dir_, kEntryMirror))
    seen.push_back({e.where(), e.uri, e.subtree, e.vendor});
  const std::vector<Seen> expected = {
      {in("frozen.sources") + ":1", kEntryVendor + "/frozen/1.8_x86-64/1.8.7/main-repository/",
       "frozen 1.8.7", true},
      {in("korvinet.sources") + ":1", "https://packages.example.org/korvinet", "", false},
      {in("mirror.list") + ":1", kEntryMirror + "/stable/1.8_x86-64/extended-repository/", "stable",
       true},
      {in("old-stable.list") + ":2", kEntryVendor + "/stable/1.8_x86-64/main-repository/", "stable",
       true},
      {in("site.list") + ":1", "https://repo.example.org/site", "", false},
  };
  EXPECT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < std::min(seen.size(), expected.size()); ++i) {
    EXPECT_EQ(seen[i], expected[i]) << seen[i].where << " " << seen[i].uri;
  }
  // Without the mirror in use, its entry is another repository.
  for (const core::OtherEntry& e : core::other_entries(dir_, ""))
    if (e.file == in("mirror.list")) {
      EXPECT_FALSE(e.vendor);
    }
}

// Off and on again: exactly the vendor's entries, every other byte kept, the
// file's mode kept; on again, each file as it was.
TEST_F(Entries, TurnedOffAndOnAgainByteForByte) {
  ::chmod(in("old-stable.list").c_str(), 0640);
  std::map<std::string, std::string> before;
  for (const auto& f : std::filesystem::directory_iterator(dir_))
    before[f.path()] = read_file(f.path());
  std::vector<core::OtherEntry> vendor;
  for (const core::OtherEntry& e : core::other_entries(dir_, kEntryMirror))
    if (e.vendor) vendor.push_back(e);
  const std::vector<core::EntryFileChange> off = core::disabling(vendor);
  ASSERT_EQ(off.size(), 3u);
  for (const core::EntryFileChange& c : off) ASSERT_EQ(core::replace_file(c.file, c.after, ""), 0);
  EXPECT_TRUE(core::other_entries(dir_, kEntryMirror).size() == 2u)
      << "only the two others stay on";
  EXPECT_EQ(read_file(in("old-stable.list")),
            "# left from an earlier setup\n# korvinet-disabled: deb " + kEntryVendor +
                "/stable/1.8_x86-64/main-repository/ 1.8_x86-64 main contrib\n# deb " +
                kEntryVendor + "/stable/1.8_x86-64/extended-repository/ 1.8_x86-64 main\n");
  EXPECT_NE(
      read_file(in("frozen.sources")).find("# korvinet-disabled-stanza\nEnabled: no\nTypes: deb"),
      std::string::npos);
  struct stat st {};
  ::stat(in("old-stable.list").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  const std::vector<core::EntryFileChange> on = core::enabling(dir_);
  EXPECT_EQ(on.size(), 3u);
  for (const core::EntryFileChange& c : on) ASSERT_EQ(core::replace_file(c.file, c.after, ""), 0);
  for (const auto& [path, text] : before) EXPECT_EQ(read_file(path), text) << path;
}

// A stanza that says "Enabled: yes" keeps it, behind the mark, for later.
TEST_F(Entries, AStanzasOwnEnabledFieldIsKept) {
  const std::string text = "Types: deb\nURIs: " + kEntryVendor +
                           "/stable/1.8_x86-64/main-repository/\nSuites: 1.8_x86-64\n"
                           "Components: main\nEnabled: yes\n";
  put("frozen.sources", text);
  std::vector<core::OtherEntry> vendor;
  for (const core::OtherEntry& e : core::other_entries(dir_, ""))
    if (e.vendor && e.deb822) vendor.push_back(e);
  ASSERT_EQ(vendor.size(), 1u);
  const auto off = core::disabling(vendor);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_NE(off[0].after.find("# korvinet-disabled: Enabled: yes"), std::string::npos);
  ASSERT_EQ(core::replace_file(off[0].file, off[0].after, ""), 0);
  for (const core::OtherEntry& e : core::other_entries(dir_, ""))
    EXPECT_NE(e.file, in("frozen.sources"));
  const auto on = core::enabling(dir_);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].after, text);
}

// The activation tells before it is too late, in the program's words.
TEST_F(Entries, AFrozenActivationWarnsThatTheUpdateWouldLeaveTheBranch) {
  core::HostPaths paths = testing_support::host_paths(root_);
  write_file(paths.version, kEntryBranch + "\n");
  write_file(paths.build, kEntryBranch + ".2\n");
  write_file(paths.list, testing_support::kOldList);
  core::Fd handle;
  const core::Release release = core::read_release(paths, handle);
  const core::Runner ok = [](const core::Job&) {
    return core::Outcome{core::Outcome::Kind::Exited, 0};
  };
  core::Activation a = core::activate({core::Subtree::Frozen, kEntryBranch}, release, paths, ok);
  const auto leaves = [&](const std::string& file, int line, const std::string& subtree) {
    return message("entry-leaves-branch", {{"where", in(file) + ":" + std::to_string(line)},
                                           {"subtree", subtree},
                                           {"branch", kEntryBranch}});
  };
  EXPECT_EQ(a.notes, (std::vector<std::string>{leaves("frozen.sources", 1, "frozen 1.8.7"),
                                               leaves("old-stable.list", 2, "stable")}));
  EXPECT_EQ(a.status, core::Activation::Status::Ok);

  a = core::activate({core::Subtree::Stable, ""}, release, paths, ok, core::Steps::Check);
  ASSERT_EQ(a.notes.size(), 2u);
  EXPECT_EQ(a.notes[1], message("entry-duplicates",
                                {{"where", in("old-stable.list") + ":2"}, {"subtree", "stable"}}));

  // Turned off when asked, and a restore turns them on again.
  a = core::activate({core::Subtree::Frozen, kEntryBranch}, release, paths, ok,
                     core::Steps::WriteAndRefresh, false, true);
  EXPECT_EQ(a.entry_changes.size(), 2u);
  for (const core::OtherEntry& e : core::other_entries(dir_, ""))
    EXPECT_FALSE(e.vendor) << e.where();
  const core::Activation back = core::restore(release, paths, ok);
  EXPECT_EQ(back.notes.size(), 2u);
  EXPECT_EQ(core::other_entries(dir_, "").size(), 5u);
}

}  // namespace
