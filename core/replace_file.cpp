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
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix &&
        entry->d_type == DT_REG)
      ::unlinkat(::dirfd(listing), entry->d_name, 0);
  }
  ::closedir(listing);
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

int read_all(int fd, std::string& out) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    out.append(buffer, static_cast<size_t>(n));
  }
}

// The old file's content and attributes, read through one descriptor.
int read_old(const std::string& path, std::string& out, Owner& owner) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.is_open()) return errno;
  if (const int err = read_attributes(fd.get(), owner.attributes)) return err;
  return read_all(fd.get(), out);
}

}  // namespace

int read_whole_file(const std::string& path, std::string& out) {
  out.clear();
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.is_open()) return errno;
  const int err = read_all(fd.get(), out);
  if (err) out.clear();
  return err;
}

namespace {

// The file `path` names after its links into `target`, and its status into
// `st` when there is one (`exists`): 0, or why it cannot be replaced.
int find_target(const std::string& path, std::string& target, struct stat& st, bool& exists) {
  target = path;
  exists = false;
  if (const int err = follow_links(target)) return err;
  if (::stat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  exists = true;
  return 0;
}

// Whether a temporary can be made in `dir` and renamed there.
int can_write_into(const std::string& dir) {
  return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

int check_replace(const std::string& path, const std::string& save_path) {
  std::string target;
  struct stat st {};
  bool exists = false;
  if (const int err = find_target(path, target, st, exists)) return err;
  if (exists) {
    if (::stat(save_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
    if (const int err = can_write_into(dir_of(save_path))) return err;
  }
  return can_write_into(dir_of(target));
}

int replace_file(const std::string& path, std::string_view content, const std::string& save_path) {
  std::string target;
  struct stat st {};
  bool exists = false;
  if (const int err = find_target(path, target, st, exists)) return err;

  Owner owner;
  std::optional<std::string> previous;
  if (exists) {
    owner = {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid, {}};
    previous.emplace();
    if (const int err = read_old(target, *previous, owner)) return err;
  } else if (::geteuid() != 0) {
    // Only root can give a new file to root; anyone else keeps their own.
    owner.uid = ::geteuid();
    owner.gid = ::getegid();
  }

  if (previous && !save_path.empty()) {
    if (const int err = write_atomically(save_path, *previous, owner)) return err;
  }
  return write_atomically(target, content, owner);
}

int remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return errno == ENOENT ? 0 : errno;
  const Fd dir_fd(::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.is_open()) return errno;
  return ::fsync(dir_fd.get()) == 0 ? 0 : errno;
}

}  // namespace core
