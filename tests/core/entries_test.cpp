/*
 * Fills a temporary sources.list.d, asks other_entries which enabled entries APT would read there
 * and which of them are the vendor's, and has those turned off and on again. The tests share the
 * directory that SetUp makes, and their counts and line numbers rest on it; those with a table of
 * spellings empty it for each row. Entries are turned off in two ways: disabling only works out
 * the new texts, which the test writes with replace_file, while activate does the whole job when
 * asked and restore takes it back.
 */
#include "core/entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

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
  // Five entries are on: one each in old-stable.list, frozen.sources, mirror.list, site.list and
  // korvinet.sources. The others must not be seen: a commented line, a stanza with "Enabled: no",
  // and two files passed over for their names. An enabled entry added here changes the counts in
  // several tests.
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
    // This file and the next hold an entry that would count as the vendor's; only their names keep
    // them out. APT wants the ending .list or .sources, and no space in the name.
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
  // Declared after root_, because members are initialised in that order and this one is built from
  // it. It has to be the directory that host_paths gives for root_, or the activation would not
  // find these entries.
  std::string dir_ = root_ / "sources.list.d";
};

TEST_F(Entries, TheEnabledOnesAPTReadsAndWhetherTheyAreTheVendors) {
  // Only the fields under test, with where() already worked out, so that a row can be compared
  // whole.
  struct Seen {
    std::string where, uri, subtree;
    bool vendor;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  for (const core::OtherEntry& e : core::other_entries(dir_, kEntryMirror))
    seen.push_back({e.where(), e.uri, e.subtree, e.vendor});
  // In order of file name, not the order SetUp wrote them in; a directory lists its files in no
  // fixed order, so the sorting has to be done by other_entries. The line is where the entry
  // starts: 2 in old-stable.list, below its comment.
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
  // Stopping at the shorter of the two lets a wrong count still show which row differs, without
  // reading past an end.
  for (size_t i = 0; i < std::min(seen.size(), expected.size()); ++i) {
    EXPECT_EQ(seen[i], expected[i]) << seen[i].where << " " << seen[i].uri;
  }
  // Without the mirror in use, its entry is another repository.
  for (const core::OtherEntry& e : core::other_entries(dir_, ""))
    if (e.file == in("mirror.list")) {
      EXPECT_FALSE(e.vendor);
    }
}

// Off: exactly the vendor's entries, every other byte kept, the file's mode
// kept; each change knows the file as it was, which a restore puts back.
TEST_F(Entries, TurnedOffByteForByte) {
  ::chmod(in("old-stable.list").c_str(), 0640);
  // Read from disk before anything changes, so that each change's own idea of the old text is held
  // against an independent copy.
  std::map<std::string, std::string> before;
  for (const auto& f : std::filesystem::directory_iterator(dir_))
    before[f.path()] = read_file(f.path());
  std::vector<core::OtherEntry> vendor;
  for (const core::OtherEntry& e : core::other_entries(dir_, kEntryMirror))
    if (e.vendor) vendor.push_back(e);
  // One change for each file, with its whole text before and after: frozen.sources, mirror.list
  // and old-stable.list. Nothing is written until the loop below does it.
  const std::vector<core::EntryFileChange> off = core::disabling(vendor);
  ASSERT_EQ(off.size(), 3u);
  for (const core::EntryFileChange& c : off) {
    EXPECT_EQ(c.before, before[c.file]) << c.file;
    ASSERT_EQ(core::replace_file(c.file, c.after), 0);
  }
  EXPECT_TRUE(core::other_entries(dir_, kEntryMirror).size() == 2u)
      << "only the two others stay on";
  // The mark goes in front of the line that was on, while the line that was already a comment
  // stays as it was. That difference is what lets a restore tell the entries turned off here from
  // those someone else had commented out.
  EXPECT_EQ(read_file(in("old-stable.list")),
            "# left from an earlier setup\n# korvinet-disabled: deb " + kEntryVendor +
                "/stable/1.8_x86-64/main-repository/ 1.8_x86-64 main contrib\n# deb " +
                kEntryVendor + "/stable/1.8_x86-64/extended-repository/ 1.8_x86-64 main\n");
  // A stanza is turned off by a mark and an "Enabled: no" above its first field, so its other
  // lines need no change.
  EXPECT_NE(
      read_file(in("frozen.sources")).find("# korvinet-disabled-stanza\nEnabled: no\nTypes: deb"),
      std::string::npos);
  struct stat st {};
  ::stat(in("old-stable.list").c_str(), &st);
  // The mask drops the file type bits. The mode was set to 0640 above so that a file made anew
  // with the usual 0644 would be noticed.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A stanza that says "Enabled: yes" keeps it, behind the mark, for later.
TEST_F(Entries, AStanzasOwnEnabledFieldIsKept) {
  const std::string text = "Types: deb\nURIs: " + kEntryVendor +
                           "/stable/1.8_x86-64/main-repository/\nSuites: 1.8_x86-64\n"
                           "Components: main\nEnabled: yes\n";
  put("frozen.sources", text);
  std::vector<core::OtherEntry> vendor;
  // old-stable.list is the vendor's too, so the format is asked for as well, which leaves the one
  // stanza just written.
  for (const core::OtherEntry& e : core::other_entries(dir_, ""))
    if (e.vendor && e.deb822) vendor.push_back(e);
  ASSERT_EQ(vendor.size(), 1u);
  const auto off = core::disabling(vendor);
  ASSERT_EQ(off.size(), 1u);
  // Left as it was, the old field would stand in the stanza beside the new "Enabled: no" and
  // contradict it.
  EXPECT_NE(off[0].after.find("# korvinet-disabled: Enabled: yes"), std::string::npos);
  ASSERT_EQ(core::replace_file(off[0].file, off[0].after), 0);
  for (const core::OtherEntry& e : core::other_entries(dir_, ""))
    EXPECT_NE(e.file, in("frozen.sources"));
}

// APT fetches from the vendor however its address is spelt: scheme and host
// in any case, its default port, repeated and trailing slashes, escapes.
TEST_F(Entries, TheVendorsAddressAsAPTReadsIt) {
  struct Case {
    const char* uri;
    const char* subtree;  // "": not the vendor's
  };
  // Port 443 is the default for https and so changes nothing, but with http it is another server,
  // as 8443 is with https. "%61stra" is "astra" once decoded. "astral" shows that a path must
  // match by whole segments, and the host that goes on with ".example.org" that a host must match
  // to its end. The mirror's rows count as the vendor's because the mirror is passed to
  // other_entries below.
  const Case cases[] = {
      {"https://DL.AstraLinux.ru/astra/stable/1.8_x86-64/main-repository/", "stable"},
      {"HTTPS://dl.astralinux.ru/astra/stable/1.8_x86-64/main-repository/", "stable"},
      {"https://dl.astralinux.ru:443/astra/frozen/1.8_x86-64/1.8.7/main-repository/",
       "frozen 1.8.7"},
      {"https://dl.astralinux.ru//astra/stable/1.8_x86-64/extended-repository/", "stable"},
      {"https://dl.astralinux.ru/astra//stable//1.8_x86-64/main-repository", "stable"},
      {"https://dl.astralinux.ru/%61stra/%73table/1.8_x86-64/main-repository/", "stable"},
      {"https://user@dl.astralinux.ru/astra/stable/1.8_x86-64/main-repository/", "stable"},
      {"https://dl.astralinux.ru:8443/astra/stable/1.8_x86-64/main-repository/", ""},
      {"http://dl.astralinux.ru:443/astra/stable/1.8_x86-64/main-repository/", ""},
      {"https://dl.astralinux.ru/astral/stable/1.8_x86-64/main-repository/", ""},
      {"https://dl.astralinux.ru.example.org/astra/stable/1.8_x86-64/main-repository/", ""},
      {"http://mirror.example.org:80/astra/stable/1.8_x86-64/main-repository/", "stable"},
      {"http://MIRROR.example.org/astra/frozen/1.8_x86-64/1.8.5/main-repository/", "frozen 1.8.5"},
  };
  for (const Case& c : cases) {
    // The directory is emptied for each row, so the two entries found are this address in both
    // formats, and the two readers must agree on it.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    put("one.list", std::string("deb ") + c.uri + " 1.8_x86-64 main\n");
    put("one.sources",
        std::string("Types: deb\nURIs: ") + c.uri + "\nSuites: 1.8_x86-64\nComponents: main\n");
    const auto found = core::other_entries(dir_, kEntryMirror);
    ASSERT_EQ(found.size(), 2u) << c.uri;
    for (const core::OtherEntry& e : found) {
      // An empty subtree in the table stands for an entry that is not the vendor's.
      EXPECT_EQ(e.vendor, *c.subtree != '\0') << c.uri << " in " << e.file;
      EXPECT_EQ(e.subtree, c.subtree) << c.uri << " in " << e.file;
    }
  }
}

// A stanza is off as APT reads "Enabled:" (its StringToBool); only an empty
// line ends a stanza, one of white space alone does not.
TEST_F(Entries, AStanzaIsOffAsAPTReadsIt) {
  struct Case {
    const char* tail;  // after the stanza's Components line
    bool on;
  };
  // After a line of blanks or a comment, "Enabled: no" still belongs to the stanza and turns it
  // off. After an empty line it begins another stanza, so the first stays on and is counted. A
  // word that is neither yes nor no, such as "maybe", leaves the stanza on.
  const Case cases[] = {
      {"Enabled: no\n", false},
      {"Enabled: No\n", false},
      {"Enabled: false\n", false},
      {"Enabled: off\n", false},
      {"Enabled: 0\n", false},
      {"Enabled: disable\n", false},
      {"Enabled: without\n", false},
      {"enabled: NO\n", false},
      {"  \nEnabled: no\n", false},
      {"\t\nEnabled: no\n", false},
      {"# a note\nEnabled: no\n", false},
      {"Enabled: yes\n", true},
      {"Enabled: 1\n", true},
      {"Enabled: maybe\n", true},
      {"\nEnabled: no\n", true},
      {"", true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    put("one.sources", "Types: deb\nURIs: " + kEntryVendor +
                           "/stable/1.8_x86-64/main-repository/\nSuites: 1.8_x86-64\n"
                           "Components: main\n" +
                           c.tail);
    EXPECT_EQ(core::other_entries(dir_, "").size(), c.on ? 1u : 0u) << c.tail;
  }
}

// Only what APT reads is read: a device (a link to /dev/zero, which would
// never end) and a pipe are passed over at once; a file that is there and
// cannot be read is named.
TEST_F(Entries, OnlyFilesAreReadAndWithinBounds) {
  ASSERT_EQ(::symlink("/dev/zero", in("zero.list").c_str()), 0);
  // Opening a pipe to read normally waits for a writer, and there is none here, so a plain open
  // would hang the test.
  ASSERT_EQ(::mkfifo(in("pipe.list").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/nonexistent", in("dangling.list").c_str()), 0);
  std::filesystem::create_directory(in("folder.list"));
  // Reading this from its start fails even for root, as nothing is mapped at address 0. A file
  // without read permission would not do, since root can read it.
  ASSERT_EQ(::symlink("/proc/self/mem", in("unreadable.list").c_str()), 0);
  std::vector<core::UnreadFile> unread;
  // The five entries from SetUp are still found, so one bad file does not end the reading. The
  // dangling link and the folder are passed over without being named, which leaves one unread
  // file.
  EXPECT_EQ(core::other_entries(dir_, kEntryMirror, &unread).size(), 5u);
  ASSERT_EQ(unread.size(), 1u);
  EXPECT_EQ(unread[0].path, in("unreadable.list"));
}

// The activation tells before it is too late, in the program's words.
TEST_F(Entries, AFrozenActivationWarnsThatTheUpdateWouldLeaveTheBranch) {
  core::HostPaths paths = testing_support::host_paths(root_);
  write_file(paths.version, kEntryBranch + "\n");
  write_file(paths.build, kEntryBranch + ".2\n");
  write_file(paths.list, testing_support::kOldList);
  core::Fd handle;
  const core::Release release = core::read_release(paths, handle);
  // Stands in for running commands: each job is reported as ended with code 0, so the activation
  // goes on as if apt had succeeded.
  const core::Runner ok = [](const core::Job&) {
    return core::Outcome{core::Outcome::Kind::Exited, 0};
  };
  core::Activation a = core::activate({core::Subtree::Frozen, kEntryBranch}, release, paths, ok);
  const auto leaves = [&](const std::string& file, int line, const std::string& subtree) {
    return message("entry-leaves-branch", {{"where", in(file) + ":" + std::to_string(line)},
                                           {"subtree", subtree},
                                           {"branch", kEntryBranch}});
  };
  // mirror.list gets no note: this activation uses no mirror, so that entry is just another
  // repository.
  EXPECT_EQ(core::texts_of(a.notes),
            (std::vector<std::string>{leaves("frozen.sources", 1, "frozen 1.8.7"),
                                      leaves("old-stable.list", 2, "stable")}));
  EXPECT_EQ(a.status, core::Result::Ok);

  // The entries are still on, as the activation above only warned about them. With stable chosen,
  // the stable entry no longer leads away from the choice but repeats it, so its note is a
  // different one; it comes second because frozen.sources sorts first.
  a = core::activate({core::Subtree::Stable, ""}, release, paths, ok,
                     {.steps = core::Steps::Check});
  ASSERT_EQ(a.notes.size(), 2u);
  EXPECT_EQ(a.notes[1], message("entry-duplicates",
                                {{"where", in("old-stable.list") + ":2"}, {"subtree", "stable"}}));

  // Turned off when asked, and a restore turns them on again.
  a = core::activate({core::Subtree::Frozen, kEntryBranch}, release, paths, ok,
                     {.disable_entries = true});
  // One change for each file that held an entry of the vendor's: frozen.sources and
  // old-stable.list.
  EXPECT_EQ(a.entry_changes.size(), 2u);
  for (const core::OtherEntry& e : core::other_entries(dir_, ""))
    EXPECT_FALSE(e.vendor) << e.where();
  const core::Activation back = core::restore(release, paths, ok);
  EXPECT_EQ(back.notes.size(), 2u);
  // As many as SetUp made, the vendor's and the others together, so the restore has turned both
  // files on again.
  EXPECT_EQ(core::other_entries(dir_, "").size(), 5u);
}

}  // namespace
