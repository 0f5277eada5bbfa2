/*
 * Puts sets of file changes through apply, check and undo on real files in a temporary directory,
 * then turns a record holding such a set into text and back. Each change pairs the state a file
 * had with the state wanted, and the order of the add calls is the order of writing. The old state
 * is read from disk or given as none before apply runs, since it is what a rollback or an undo
 * writes back. The record test touches no files: its paths under /etc and /root are only data.
 */
#include "core/change_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/change_record.h"
#include "support/temp_dir.h"

namespace {

using core::ChangeSet;
using core::FileState;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// The owner and group are those of the running process, so giving them to a file asks for nothing
// an ordinary user may not do.
FileState regular(const std::string& content, mode_t mode = 0644) {
  FileState state = FileState::regular(content);
  state.mode = mode;
  state.uid = ::geteuid();
  state.gid = ::getegid();
  return state;
}

// A failed look is reported with its path but does not stop the test, as EXPECT may be used in a
// function that returns a value and ASSERT may not.
FileState look(const std::string& path) {
  FileState state;
  EXPECT_EQ(core::look(path, state), 0) << path;
  return state;
}

// Three files, written in order; the one that fails has the others put back.
TEST(ChangeSet, AFailureMidwayPutsBackWhatWasWritten) {
  TempDir dir;
  write_file(dir / "entry", "deb https://dl.astralinux.ru/astra/stable x main\n");
  write_file(dir / "list", "old\n");
  ChangeSet set;
  set.add({dir / "entry", look(dir / "entry"), regular("# off\n"), "", ""});
  set.add({dir / "save", FileState::none(), regular("old\n"), dir / "list", ""});
  // The directory "gone" is never made, so this write fails with ENOENT. It comes last so that two
  // files have already been written and must be put back.
  set.add({dir / "gone/list", FileState::none(), regular("new\n"), "", ""});
  EXPECT_EQ(set.files().size(), 3u);

  // Two failures are kept apart: the returned one says why apply stopped, this one whether putting
  // the files back failed as well. Either is false when nothing went wrong.
  core::SetFailure undo_failure;
  const core::SetFailure failure = set.apply(undo_failure);
  EXPECT_EQ(failure.path, dir / "gone/list");
  EXPECT_EQ(failure.error, ENOENT);
  EXPECT_FALSE(undo_failure);
  EXPECT_EQ(read_file(dir / "entry"), "deb https://dl.astralinux.ru/astra/stable x main\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "save")) << "none before, none after";
  // This runs after the rollback, with entry and save as they were at the start, so the missing
  // directory is the one obstacle left to find.
  EXPECT_EQ(set.check().path, dir / "gone/list") << "a check foresees it";
}

TEST(ChangeSet, AFileThatWouldNotChangeIsNotInTheSet) {
  TempDir dir;
  write_file(dir / "list", "same\n");
  ChangeSet set;
  set.add({dir / "list", look(dir / "list"), regular("same\n"), "", ""});
  EXPECT_TRUE(set.empty());
}

// Undone file by file: what another program changed since is left, and a
// .save goes back only with its list.
TEST(ChangeSet, UndoLeavesWhatAnotherProgramChanged) {
  struct Case {
    const char* name;
    const char* list_now;   // what the list holds when the set is undone
    const char* entry_now;  // the entry file
    // Names without their directory, in sorted order, as the loop below sorts what it gets before
    // comparing.
    std::vector<std::string> left;
    const char* list_after;
    const char* save_after;  // "" for none
    const char* entry_after;
  };
  // In the second row the list holds "theirs" where the set wrote "new", so it is left, and its
  // save stays with it holding "old"; the entry still holds "# off" and goes back to "on". In the
  // last row the entry already holds its old text, which counts as undone and not as left.
  const Case cases[] = {
      {"nothing changed since", "new\n", "# off\n", {}, "old\n", "", "on\n"},
      {"the list rewritten", "theirs\n", "# off\n", {"list", "save"}, "theirs\n", "old\n", "on\n"},
      {"an entry edited",
       "new\n",
       "# off\n# a note\n",
       {"entry"},
       "old\n",
       "",
       "# off\n# a note\n"},
      {"the entry put back by hand", "new\n", "on\n", {}, "old\n", "", "on\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "entry", "on\n");
    write_file(dir / "list", "old\n");
    ChangeSet set;
    set.add({dir / "entry", look(dir / "entry"), regular("# off\n"), "", ""});
    set.add({dir / "save", FileState::none(), regular("old\n"), dir / "list", ""});
    set.add({dir / "list", look(dir / "list"), regular("new\n"), "", ""});
    core::SetFailure undo_failure;
    ASSERT_FALSE(set.apply(undo_failure)) << c.name;
    // Both files are written again in each row, even with the same bytes. The first row still
    // expects nothing left, so a newer modification time alone must not count as a change.
    write_file(dir / "list", c.list_now);
    write_file(dir / "entry", c.entry_now);

    // Each pair names a list and then the save that depends on it.
    const core::Undoing undone = set.undo({{dir / "list", dir / "save"}});
    std::vector<std::string> left;
    // The temporary directory is not known to the table, so only the part after the last slash is
    // compared: "/tmp/x/list" gives "list".
    for (const std::string& path : undone.left) left.push_back(path.substr(path.rfind('/') + 1));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_FALSE(undone.failure) << c.name;
    EXPECT_EQ(read_file(dir / "list"), c.list_after) << c.name;
    EXPECT_EQ(std::filesystem::exists(dir / "save") ? read_file(dir / "save") : "", c.save_after)
        << c.name;
    EXPECT_EQ(read_file(dir / "entry"), c.entry_after) << c.name;
  }
}

// A .save that is a link is put back as that link, never as a copy of what
// it names (which may be anyone's file, of any mode).
TEST(ChangeSet, ALinkIsPutBackAsALink) {
  TempDir dir;
  write_file(dir / "secret", "not for everyone\n");
  ::chmod((dir / "secret").c_str(), 0600);
  ASSERT_EQ(::symlink(std::string(dir / "secret").c_str(), (dir / "save").c_str()), 0);
  ChangeSet set;
  set.add({dir / "save", look(dir / "save"), regular("old\n"), "", ""});
  core::SetFailure undo_failure;
  ASSERT_FALSE(set.apply(undo_failure));
  struct stat st {};
  // lstat and not stat: stat would follow a link to the secret and report a regular file even if
  // the link had not been replaced.
  ASSERT_EQ(::lstat((dir / "save").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself replaced";
  EXPECT_EQ(read_file(dir / "secret"), "not for everyone\n") << "not what it named";
  EXPECT_TRUE(set.undo().undone.size() == 1u);
  ASSERT_EQ(::lstat((dir / "save").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(std::filesystem::read_symlink(dir / "save"), dir / "secret");
}

// The record reads back as written, whatever the files held; anything
// else is no record at all.
TEST(ChangeRecord, ReadsBackAsWrittenAndRefusesAnythingElse) {
  core::ChangeRecord record;
  record.time = 1767500000;
  record.chosen = "frozen:1.8.3@http://mirror.example.org/astra";
  // The length is given because the text holds a zero byte, at which a plain conversion from a
  // literal would stop after "binary". The 17 counts that byte and both line feeds.
  FileState old_list = regular(std::string("binary\0and\nlines\n", 17), 0640);
  record.set.add({"/etc/apt/sources.list", old_list, regular("new\n"), "", ""});
  FileState link;
  link.kind = FileState::Kind::Link;
  link.content = "/root/secret.list";
  record.set.add(
      {"/etc/apt/sources.list.save", link, regular("binary\n"), "/etc/apt/sources.list", ""});
  const std::string text = core::serialize(record);
  const auto back = core::parse_record(text);
  // The checks below read through this result, so the test has to stop here if there is none; the
  // same goes for the count of files before they are indexed.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->time, record.time);
  EXPECT_EQ(back->chosen, record.chosen);
  // The state was not set above, so this is what a new record starts with.
  EXPECT_EQ(back->state, core::ChangeRecord::State::Done);
  ASSERT_EQ(back->set.files().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const core::FileChange& a = record.set.files()[i];
    const core::FileChange& b = back->set.files()[i];
    EXPECT_EQ(b.path, a.path);
    EXPECT_EQ(b.attributes_of, a.attributes_of);
    EXPECT_TRUE(b.before.holds(a.before)) << a.path;
    EXPECT_EQ(b.before.mode, a.before.mode);
    EXPECT_EQ(b.after_sha256, a.after_sha256);
  }
  // The last two rows swap words of equal length, so nothing else in the text moves. They also
  // need "state done" and "file 21" to occur in it: replace throws when find has found nothing.
  const std::string damaged[] = {
      "",
      text.substr(0, text.size() - 4),                     // cut short
      text + "more\n",                                     // something after its end
      "korvinet-change 2" + text.substr(text.find('\n')),  // a later format
      std::string(text).replace(text.find("state done"), 10, "state gone"),
      std::string(text).replace(text.find("file 21"), 7, "file 99"),  // a size past the end
  };
  for (const std::string& t : damaged) EXPECT_FALSE(core::parse_record(t)) << t.substr(0, 40);
}

}  // namespace
