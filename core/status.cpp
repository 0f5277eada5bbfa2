#include "core/status.h"

#include <sys/stat.h>

#include <cerrno>

namespace core {

HostStatus host_status(const HostPaths& paths) {
  HostStatus status;
  Fd handle;
  status.release = read_release(paths, handle);
  std::optional<std::string> list;
  status.list_error = read_list(paths.list, list);
  if (!status.list_error) status.list = classify_list(list);
  struct stat info {};
  if (::stat(paths.list.c_str(), &info) == 0) status.list_changed = info.st_mtim.tv_sec;
  status.saved = ::lstat(paths.save.c_str(), &info) == 0;
  // The site mirror in use, if any, is the vendor's too.
  status.entries = other_entries(paths.parts, status.list.mirror, &status.unread);
  // A run cut off says more than the last one that ended.
  read_record(paths.pending, status.last_change);
  if (!status.last_change) read_record(paths.record, status.last_change);
  return status;
}

}  // namespace core
