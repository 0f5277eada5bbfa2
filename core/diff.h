#pragma once

#include <string>

#include "core/replace_file.h"

namespace core {

/// A unified diff of `path` from `before` to `after`, as `diff -u` writes it
/// with three lines of context ("--- PATH", "+++ PATH", each hunk after its
/// "@@ -A,B +C,D @@" line; /dev/null for a file that was not there or is
/// gone; "\ No newline at end of file" where a last line has none). A
/// symbolic link reads as one line, "-> TARGET". Empty when they hold the
/// same.
std::string unified_diff(const std::string& path, const FileState& before, const FileState& after);

}  // namespace core
