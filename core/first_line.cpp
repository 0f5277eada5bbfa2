#include "core/first_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/file_error.h"

namespace core {

std::string FirstLine::message() const { return file_error_message(error); }

namespace {

// Index of the first LF or CR in [data, data + size), or size when there is none.
size_t line_end(const char* data, size_t size) {
  const void* lf = std::memchr(data, '\n', size);
  const size_t limit = lf ? static_cast<const char*>(lf) - data : size;
  const void* cr = std::memchr(data, '\r', limit);
  return cr ? static_cast<const char*>(cr) - data : limit;
}

}  // namespace

FirstLine read_first_line(Fd& handle, const std::string& path) {
  FirstLine result;
  struct Closer {
    Fd& fd;
    ~Closer() { fd.reset(); }
  } closer{handle};

  handle.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!handle.is_open()) {
    result.error = errno;
    return result;
  }
  // Read straight into the string's tail; doubling the capacity keeps a huge
  // line linear in its length.
  size_t chunk = 64 * 1024;
  for (;;) {
    const size_t used = result.text.size();
    result.text.resize(used + chunk);
    const ssize_t n = ::read(handle.get(), result.text.data() + used, chunk);
    if (n < 0) {
      if (errno == EINTR) {
        result.text.resize(used);
        continue;
      }
      result.error = errno;
      result.text.clear();
      return result;
    }
    const size_t got = static_cast<size_t>(n);
    const size_t end = line_end(result.text.data() + used, got);
    if (end < got || got == 0) {
      result.text.resize(used + end);
      return result;
    }
    result.text.resize(used + got);
    if (chunk < result.text.size() && chunk < (size_t{64} << 20)) chunk *= 2;
  }
}

}  // namespace core
