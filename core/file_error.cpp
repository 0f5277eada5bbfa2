#include "core/file_error.h"

#include <cerrno>
#include <cstdio>

namespace core {

std::string file_error_message(int err) {
  switch (err) {
    case ENOENT:
    case ENXIO:
      return "File not found";
    case EPERM:
    case EACCES:
    case EISDIR:
    case ENOTDIR:
    case EROFS:
    case EEXIST:
    case EBUSY:
    case ENOTEMPTY:
      return "Access denied";
    case ENAMETOOLONG:
      return "Invalid filename";
    case ENFILE:
    case EMFILE:
      return "Too many open files";
    case EBADF:
      return "Invalid file handle";
    case EIO:
    case EINTR:
    case EAGAIN:
    case ENOSPC:
    case EPIPE:
      return "Disk Full";
    case ENOMEM:
      return "Out of memory";
    case EFAULT:
      return "Invalid pointer operation";
    case EINVAL:
      return "Invalid argument";
    default: {
      char text[48];
      std::snprintf(text, sizeof text, "Unknown Run-Time error : %3.3d", err);
      return text;
    }
  }
}

}  // namespace core
