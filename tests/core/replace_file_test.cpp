#include "core/replace_file.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "support/temp_dir.h"

namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

const std::string kOldText = "deb http://old.example.org/debian bookworm main\n";
const std::string kNewText =
    "deb [arch=amd64] https://dl.astralinux.ru/astra/stable/1.8_x86-64/main-repository/ 1.8_x86-64 "
    "main contrib non-free non-free-firmware\n"
    "deb [arch=amd64] https://dl.astralinux.ru/astra/stable/1.8_x86-64/extended-repository/ "
    "1.8_x86-64 main contrib non-free non-free-firmware\n";

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Every extended attribute of the file, by name.
std::map<std::string, std::string> attributes_of(const std::string& path) {
  std::map<std::string, std::string> found;
  char names[4096];
  const ssize_t n = ::listxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[4096];
    const ssize_t size = ::getxattr(path.c_str(), names + at, value, sizeof value);
    if (size >= 0) found[names + at] = std::string(value, static_cast<size_t>(size));
  }
  return found;
}

// Labels and an ACL on the old list, as an administrator (or the OS's
// mandatory access control) may have set them.
bool label(const std::string& path) {
  const std::string integrity = "63", note = std::string("bytes\0and\xff", 10);
  return ::setxattr(path.c_str(), "user.integrity", integrity.data(), integrity.size(), 0) == 0 &&
         ::setxattr(path.c_str(), "user.note", note.data(), note.size(), 0) == 0 &&
         std::system(("setfacl -m u:1234:r,g:5678:rw " + path).c_str()) == 0;
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  std::string list() const { return dir_ / "sources.list"; }
  int replace() const { return core::replace_file(list(), kNewText); }

  TempDir dir_;
};

TEST_F(ReplaceFileTest, WritesTheNewContentKeepingModeAndOwner) {
  write_file(list(), kOldText);
  ::chmod(list().c_str(), 0640);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(list().c_str(), 1234, 5678), 0);
  }

  ASSERT_EQ(replace(), 0);

  EXPECT_EQ(read_file(list()), kNewText);
  const struct stat st = stat_of(list());
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"sources.list"});
}

TEST_F(ReplaceFileTest, NoPreviousFileGivesMode0644) {
  ASSERT_EQ(replace(), 0);
  EXPECT_EQ(read_file(list()), kNewText);
  const struct stat st = stat_of(list());
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  if (::geteuid() == 0) {
    EXPECT_EQ(st.st_uid, 0u);
  }
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"sources.list"});
}

TEST_F(ReplaceFileTest, ReplacingTwiceKeepsOnlyTheLatest) {
  write_file(list(), kOldText);
  ASSERT_EQ(replace(), 0);
  ASSERT_EQ(core::replace_file(list(), "second\n"), 0);
  EXPECT_EQ(read_file(list()), "second\n");
}

TEST_F(ReplaceFileTest, TemporariesLeftByAKilledRunAreTidiedAway) {
  write_file(list(), kOldText);
  write_file(dir_ / ".sources.list.korvinet-Ab3dE9", "half");
  ASSERT_EQ(::symlink("half", (dir_ / ".sources.list.korvinet-x1Y2z3").c_str()), 0);
  write_file(dir_ / ".sources.list.backup", "not one of ours");
  write_file(dir_ / ".sources.list.korvinet-old", "not one of ours either");
  ASSERT_EQ(replace(), 0);
  EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"sources.list", ".sources.list.backup",
                                                          ".sources.list.korvinet-old"}));
}

TEST_F(ReplaceFileTest, SymbolicLinkTargetIsReplacedNotTheLink) {
  ::mkdir((dir_ / "real").c_str(), 0755);
  write_file(dir_ / "real/sources.list", kOldText);
  ASSERT_EQ(::symlink("real/sources.list", list().c_str()), 0);

  ASSERT_EQ(replace(), 0);

  EXPECT_TRUE(S_ISLNK(stat_of(list()).st_mode));
  EXPECT_EQ(read_file(dir_ / "real/sources.list"), kNewText);
  EXPECT_EQ(names_in(dir_ / "real"), std::set<std::string>{"sources.list"});
}

TEST_F(ReplaceFileTest, ExtendedAttributesAndTheAclAreKept) {
  write_file(list(), kOldText);
  if (!label(list())) GTEST_SKIP() << "no user attributes or ACLs on this file system";
  const auto before = attributes_of(list());
  ASSERT_EQ(before.count("system.posix_acl_access"), 1u);
  ASSERT_EQ(before.count("user.note"), 1u);
  const mode_t mode = stat_of(list()).st_mode & 07777;

  ASSERT_EQ(replace(), 0);

  EXPECT_EQ(read_file(list()), kNewText);
  EXPECT_EQ(attributes_of(list()), before);
  EXPECT_EQ(stat_of(list()).st_mode & 07777, mode);
}

TEST_F(ReplaceFileTest, DirectoryInTheWayIsRefused) {
  ::mkdir(list().c_str(), 0755);
  EXPECT_EQ(replace(), EISDIR);
  EXPECT_TRUE(names_in(list()).empty());
}

// Runs `body` in a child with a mount namespace of its own, where the test
// directory can be made read-only or small; the child's failures fail the test.
void in_private_mounts(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(77);
    body();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here (needs root)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Root ignores file modes; drop the capabilities that let it.
void drop_permission_override() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
  data[0].effective &=
      ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
  ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
}

class ReplaceFileFailureTest : public ReplaceFileTest {
 protected:
  // A failed replacement leaves the old file exactly as it was, and no
  // temporary behind.
  void expect_untouched(int err, int expected, const std::set<std::string>& names) {
    EXPECT_EQ(err, expected) << std::strerror(err);
    EXPECT_EQ(read_file(list()), kOldText);
    EXPECT_EQ(names_in(dir_.path()), names);
  }
};

TEST_F(ReplaceFileFailureTest, UnwritableDirectory) {
  in_private_mounts([&] {
    write_file(list(), kOldText);
    ::chmod(dir_.path().c_str(), 0555);
    drop_permission_override();
    EXPECT_EQ(core::check_write(list()), EACCES) << "a check foresees it";
    expect_untouched(replace(), EACCES, {"sources.list"});
  });
}

TEST_F(ReplaceFileFailureTest, UnreadableOldFile) {
  in_private_mounts([&] {
    write_file(list(), kOldText);
    ::chmod(list().c_str(), 0200);
    drop_permission_override();
    const int err = replace();
    ::chmod(list().c_str(), 0644);
    expect_untouched(err, EACCES, {"sources.list"});
  });
}

TEST_F(ReplaceFileFailureTest, ReadOnlyMount) {
  in_private_mounts([&] {
    ASSERT_EQ(::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=1m"), 0);
    write_file(list(), kOldText);
    ASSERT_EQ(::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(core::check_write(list()), EROFS) << "a check foresees it";
    expect_untouched(replace(), EROFS, {"sources.list"});
  });
}

TEST_F(ReplaceFileFailureTest, FullFileSystem) {
  in_private_mounts([&] {
    ASSERT_EQ(::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=64k"), 0);
    write_file(list(), kOldText);
    // Fill every remaining block.
    {
      std::FILE* filler = std::fopen((dir_ / "filler").c_str(), "w");
      ASSERT_NE(filler, nullptr);
      const std::string block(4096, 'f');
      while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
             !std::ferror(filler))
        if (std::fflush(filler) != 0) break;
      std::fclose(filler);
      std::FILE* tail = std::fopen((dir_ / "filler").c_str(), "a");
      while (std::fputc('f', tail) != EOF && std::fflush(tail) == 0) {
      }
      std::fclose(tail);
    }
    expect_untouched(replace(), ENOSPC, {"sources.list", "filler"});
  });
}

TEST_F(ReplaceFileFailureTest, AttributesTheNewFileCannotCarryFailIt) {
  // A file with labels copied where the file system refuses them (the .save
  // beside a list that is a link to a labelled file): refused, not dropped.
  in_private_mounts([&] {
    ASSERT_EQ(::mount("ramfs", dir_.path().c_str(), "ramfs", 0, nullptr), 0);
    ::mkdir((dir_ / "labelled").c_str(), 0755);
    ASSERT_EQ(::mount("tmpfs", (dir_ / "labelled").c_str(), "tmpfs", 0, "size=1m"), 0);
    write_file(dir_ / "labelled/sources.list", kOldText);
    if (!label(dir_ / "labelled/sources.list")) GTEST_SKIP() << "no attributes on tmpfs";
    core::FileState like;
    ASSERT_EQ(core::look(dir_ / "labelled/sources.list", like), 0);

    EXPECT_EQ(core::write_regular(dir_ / "sources.list.save", kOldText, like,
                                  dir_ / "labelled/sources.list"),
              EOPNOTSUPP);

    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"labelled"});
  });
}

// What a path holds, as a change of it sees it: a link as a link, never
// what it names; nothing that is not a file of text.
TEST_F(ReplaceFileTest, LooksAtThePathItself) {
  write_file(dir_ / "secret", "not for everyone\n");
  ::chmod((dir_ / "secret").c_str(), 0600);
  ASSERT_EQ(::symlink("secret", (dir_ / "link").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir_ / "zero").c_str()), 0);
  core::FileState state;
  ASSERT_EQ(core::look(dir_ / "link", state), 0);
  EXPECT_EQ(state.kind, core::FileState::Kind::Link);
  EXPECT_EQ(state.content, "secret");
  ASSERT_EQ(core::look(dir_ / "secret", state), 0);
  EXPECT_EQ(state.kind, core::FileState::Kind::Regular);
  EXPECT_EQ(state.mode, 0600u);
  EXPECT_EQ(core::look(dir_ / "none", state), 0);
  EXPECT_EQ(state.kind, core::FileState::Kind::None);
  std::string text;
  EXPECT_EQ(core::read_whole_file(dir_ / "zero", text), EINVAL) << "a device is no list";
  EXPECT_EQ(core::read_whole_file(dir_.path(), text), EISDIR);
}

}  // namespace
