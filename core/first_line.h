#pragma once

#include <string>

#include "core/fd.h"

namespace core {

/// The outcome of reading a first line: the bytes, or the system error number
/// of the open or read that failed.
struct FirstLine {
  std::string text;
  int error = 0;

  bool ok() const { return error == 0; }
  /// The file-error text for `error`.
  std::string message() const;
};

/// Reads the bytes of `path` up to the first LF or CR (or to the end), with no
/// length limit and no other byte special. `handle` holds the file while it is
/// read and is closed again whatever happens.
FirstLine read_first_line(Fd& handle, const std::string& path);

/// The same, into `line` (whose storage is reused): 0, or the error number
/// with `line` left empty.
int read_first_line(Fd& handle, const std::string& path, std::string& line);

/// Whether a release file is there: it can be reached (links followed) and
/// is not a directory. A dangling link or a directory counts as missing.
bool file_exists(const std::string& path);

}  // namespace core
