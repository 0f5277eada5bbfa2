// The first-line reader on arbitrary file contents: it must return exactly
// the bytes before the first LF or CR, and close the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/first_line.h"

namespace {

std::string file_path() {
  static const std::string path = [] {
    char name[] = "/tmp/korvinet-fuzz-first-line.XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = file_path();
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) abort();
  close(fd);

  core::Fd handle;
  const core::FirstLine line = core::read_first_line(handle, path);
  if (!line.ok() || handle.is_open()) abort();
  size_t end = 0;
  while (end < size && data[end] != '\n' && data[end] != '\r') ++end;
  if (line.text.size() != end || std::memcmp(line.text.data(), data, end) != 0) abort();
  return 0;
}
