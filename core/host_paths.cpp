/*
 * Reads a source list, treating an absent one as success, and words a failed read from its error
 * number.
 */
#include "core/host_paths.h"

#include <cerrno>

#include "core/file_error.h"
#include "core/replace_file.h"

namespace core {

int read_list(const std::string& path, std::optional<std::string>& list) {
  std::string text;
  const int error = read_whole_file(path, text);
  // On an error `list` keeps whatever the caller passed in.
  if (error == 0) list = std::move(text);
  return error == ENOENT ? 0 : error;
}

Said read_failed_message(const std::string& path, int error) {
  return said(Message::ReadFailed, {{"path", path}, {"reason", file_error_message(error)}});
}

}  // namespace core
