// The first-line reader on arbitrary file contents: it must return exactly
// the bytes before the first LF or CR, and close the file.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/first_line.h"

namespace {

// One scratch file for every input, in memory: it has no name anywhere, ends
// with the fuzzer, and the reader opens it again through /proc. (A file on
// disk truncated for every input was flushed to the disk each time it was
// closed, and the fuzzer spent most of its time waiting for that.)
int scratch() {
  static const int fd = [] {
    const int made = memfd_create("korvinet-fuzz-first-line", MFD_CLOEXEC);
    if (made < 0) abort();
    return made;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = scratch();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) abort();

  core::Fd handle;
  const core::FirstLine line = core::read_first_line(handle, path);
  if (!line.ok() || handle.is_open()) abort();
  size_t end = 0;
  while (end < size && data[end] != '\n' && data[end] != '\r') ++end;
  if (line.text.size() != end || std::memcmp(line.text.data(), data, end) != 0) abort();
  return 0;
}
