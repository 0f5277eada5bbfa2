/*
 * Pins the fixed texts that core::file_error_message gives for errno values. Many numbers share
 * one text; a number without a text of its own is shown in decimal.
 */
#include "core/file_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(FileErrorMessage, ByErrorNumber) {
  struct Case {
    int err;
    const char* message;
  };
  // The fallback pads to at least three digits and never cuts: 7 becomes 007, 1234 stays whole.
  // 040, 018 and 122 are Linux's values for ELOOP, EXDEV and EDQUOT.
  const Case cases[] = {
      {ENOENT, "File not found"},
      {EACCES, "Access denied"},
      {EISDIR, "Access denied"},
      {ENOTDIR, "Access denied"},
      {EROFS, "Access denied"},
      {EEXIST, "Access denied"},
      {EBUSY, "Access denied"},
      {ENOTEMPTY, "Access denied"},
      {ENAMETOOLONG, "Invalid filename"},
      {ENFILE, "Too many open files"},
      {EMFILE, "Too many open files"},
      {EBADF, "Invalid file handle"},
      {EIO, "Disk Full"},
      {EINTR, "Disk Full"},
      {EAGAIN, "Disk Full"},
      {ENOSPC, "Disk Full"},
      {EPIPE, "Disk Full"},
      {ELOOP, "Unknown Run-Time error : 040"},
      {EXDEV, "Unknown Run-Time error : 018"},
      {EDQUOT, "Unknown Run-Time error : 122"},
      {7, "Unknown Run-Time error : 007"},
      {1234, "Unknown Run-Time error : 1234"},
  };
  for (const Case& c : cases) EXPECT_EQ(core::file_error_message(c.err), c.message) << c.err;
}

}  // namespace
