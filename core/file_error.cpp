/*
 * Turns a system error number into one of a few message texts, with several numbers sharing a
 * text, and puts the number itself into the message when it has no case here.
 */
#include "core/file_error.h"

#include <cerrno>
#include <cstdio>

#include "core/messages.h"

namespace core {

std::string file_error_message(int err) {
  switch (err) {
    case ENOENT:
    case ENXIO:
      return say(Message::FileNotFound);
    case EPERM:
    case EACCES:
    case EISDIR:
    case ENOTDIR:
    case EROFS:
    case EEXIST:
    case EBUSY:
    case ENOTEMPTY:
      return say(Message::AccessDenied);
    case ENAMETOOLONG:
      return say(Message::InvalidFilename);
    case ENFILE:
    case EMFILE:
      return say(Message::TooManyOpenFiles);
    case EBADF:
      return say(Message::InvalidFileHandle);
    case EIO:
    case EINTR:
    case EAGAIN:
    case ENOSPC:
    case EPIPE:
      return say(Message::DiskFull);
    case ENOMEM:
      return say(Message::OutOfMemory);
    case EFAULT:
      return say(Message::InvalidPointer);
    case EINVAL:
      return say(Message::InvalidArgument);
    default: {
      char number[16];
      // At least three digits, padded with zeros: 5 becomes "005". Sixteen bytes hold any 32-bit
      // value with its sign.
      std::snprintf(number, sizeof number, "%3.3d", err);
      return say(Message::UnknownError, {{"number", number}});
    }
  }
}

}  // namespace core
