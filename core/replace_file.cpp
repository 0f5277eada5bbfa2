#include "core/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

#include "core/fd.h"
#include "core/owned.h"

namespace core {

namespace {

// What the new file takes over from the old one besides its content: mode,
// owner and extended attributes (the ACL, and on Astra Linux SE the
// mandatory integrity and access labels, live there).
struct Owner {
  mode_t mode = 0644;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<std::pair<std::string, std::string>> attributes;
};

std::string dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links at `path` ends on (which need not exist).
int follow_links(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    target.resize(static_cast<size_t>(n));
    path = target.front() == '/' ? target : dir_of(path) + "/" + target;
  }
  return ELOOP;
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Removes the temporary unless it has been renamed into place.
struct Temporary {
  std::string path;
  bool placed = false;
  ~Temporary() {
    if (!path.empty() && !placed) ::unlink(path.c_str());
  }
};

// The name pattern of the temporaries for `path`: "." + its name +
// ".korvinet-" + six characters chosen by mkostemp. Distinct enough that
// tidying up never touches a file of anyone else's.
std::string temporary_prefix(const std::string& path) {
  std::string prefix = ".";
  prefix += base_of(path);
  prefix += ".korvinet-";
  return prefix;
}

// A process killed between creating its temporary and renaming it leaves the
// temporary behind; the next replacement of the same file tidies it away.
void remove_stale_temporaries(const std::string& path) {
  const std::string dir = dir_of(path), prefix = temporary_prefix(path);
  const Owned<DIR, ::closedir> listing(::opendir(dir.c_str()));
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix &&
        (entry->d_type == DT_REG || entry->d_type == DT_LNK))
      ::unlinkat(::dirfd(listing.get()), entry->d_name, 0);
  }
}

// Every extended attribute of the open file that this process can see. A
// file system without extended attributes has none.
int read_attributes(int fd, std::vector<std::pair<std::string, std::string>>& out) {
  std::string names;
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    names.resize(static_cast<size_t>(size));
    const ssize_t n = ::flistxattr(fd, names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<size_t>(n));
      break;
    }
    if (errno != ERANGE) return errno;  // ERANGE: it grew meanwhile
  }
  for (size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (name.empty()) continue;
    std::string value;
    for (;;) {
      const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
      if (size < 0) {
        if (errno == ENODATA) break;  // removed meanwhile
        return errno;
      }
      value.resize(static_cast<size_t>(size));
      const ssize_t n = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
      if (n >= 0) {
        value.resize(static_cast<size_t>(n));
        out.emplace_back(name, std::move(value));
        break;
      }
      if (errno != ERANGE) return errno;
    }
  }
  return 0;
}

// Gives the new file the old one's attributes; an attribute that cannot be
// set fails the replacement rather than silently dropping a label.
int write_attributes(int fd, const Owner& owner) {
  for (const auto& [name, value] : owner.attributes)
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return errno;
  return 0;
}

// Writes `content` over `path` by way of a temporary beside it.
int write_atomically(const std::string& path, std::string_view content, const Owner& owner) {
  const std::string dir = dir_of(path);
  remove_stale_temporaries(path);
  Temporary temp{dir + "/" + temporary_prefix(path) + "XXXXXX"};
  Fd fd(::mkostemp(temp.path.data(), O_CLOEXEC));
  if (!fd.is_open()) {
    const int err = errno;
    temp.path.clear();
    return err;
  }
  if (::fchmod(fd.get(), owner.mode) != 0) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if ((st.st_uid != owner.uid || st.st_gid != owner.gid) &&
      ::fchown(fd.get(), owner.uid, owner.gid) != 0)
    return errno;
  // After the owner: a change of owner would clear some of them.
  if (const int err = write_attributes(fd.get(), owner)) return err;
  if (const int err = write_all(fd.get(), content)) return err;
  if (::fsync(fd.get()) != 0) return errno;
  if (const int err = fd.close()) return err;
  if (::rename(temp.path.c_str(), path.c_str()) != 0) return errno;
  temp.placed = true;
  const Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.is_open()) return errno;
  if (::fsync(dir_fd.get()) != 0) return errno;
  return 0;
}

// Reads what `fd` holds, up to `limit` bytes: EFBIG beyond it.
int read_all(int fd, std::string& out, size_t limit) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (out.size() + static_cast<size_t>(n) > limit) return EFBIG;
    out.append(buffer, static_cast<size_t>(n));
  }
}

// Opens `path` for reading as a file of text: a regular file (/proc's
// among them), never a device or a pipe, whose open could block or whose
// reading would never end.
int open_regular(const std::string& path, int extra_flags, Fd& fd, struct stat& st) {
  fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extra_flags));
  if (!fd.is_open()) return errno;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  return 0;
}

}  // namespace

int read_whole_file(const std::string& path, std::string& out) {
  out.clear();
  Fd fd;
  struct stat st {};
  int err = open_regular(path, 0, fd, st);
  if (!err) err = read_all(fd.get(), out, kReadLimit);
  if (err) out.clear();
  return err;
}

int resolve_links(const std::string& path, std::string& target) {
  target = path;
  return follow_links(target);
}

int look(const std::string& path, FileState& out) {
  out = FileState::none();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISLNK(st.st_mode)) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    target.resize(static_cast<size_t>(n));
    out.kind = FileState::Kind::Link;
    out.content = std::move(target);
    return 0;
  }
  Fd fd;
  if (const int err = open_regular(path, O_NOFOLLOW, fd, st)) return err;
  std::string content;
  if (const int err = read_all(fd.get(), content, kReadLimit)) return err;
  out.kind = FileState::Kind::Regular;
  out.content = std::move(content);
  out.mode = static_cast<mode_t>(st.st_mode & 07777);
  out.uid = st.st_uid;
  out.gid = st.st_gid;
  return 0;
}

int write_regular(const std::string& path, std::string_view content, const FileState& owner,
                  const std::string& attributes_of) {
  Owner kept{owner.mode, owner.uid, owner.gid, {}};
  if (!attributes_of.empty()) {
    const Fd fd(::open(attributes_of.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.is_open()) {
      struct stat st {};
      if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
        if (const int err = read_attributes(fd.get(), kept.attributes)) return err;
    } else if (errno != ENOENT) {
      return errno;
    }
  }
  return write_atomically(path, content, kept);
}

int write_link(const std::string& path, const std::string& target) {
  const std::string dir = dir_of(path);
  remove_stale_temporaries(path);
  // A name nobody else uses, made the way mkostemp makes one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = dir + "/" + temporary_prefix(path) + "XXXXXX";
    const Fd claim(::mkostemp(temp.data(), O_CLOEXEC));
    if (!claim.is_open()) return errno;
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      const int err = errno;
      ::unlink(temp.c_str());
      return err;
    }
    const Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd.is_open()) return errno;
    return ::fsync(dir_fd.get()) == 0 ? 0 : errno;
  }
  return EEXIST;
}

int replace_file(const std::string& path, std::string_view content) {
  std::string target = path;
  if (const int err = follow_links(target)) return err;
  FileState old;
  if (const int err = look(target, old)) return err;
  if (old.kind == FileState::Kind::None && ::geteuid() != 0) {
    // Only root can give a new file to root; anyone else keeps their own.
    old.uid = ::geteuid();
    old.gid = ::getegid();
  }
  return write_regular(target, content, old, target);
}

int remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return errno == ENOENT ? 0 : errno;
  const Fd dir_fd(::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.is_open()) return errno;
  return ::fsync(dir_fd.get()) == 0 ? 0 : errno;
}

int check_write(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  // Whether a temporary can be made beside it and renamed there.
  return ::faccessat(AT_FDCWD, dir_of(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace core
