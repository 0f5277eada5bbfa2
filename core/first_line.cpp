#include "core/first_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

int read_first_line(Fd& handle, const std::string& path, std::string& line) {
  struct Closer {
    Fd& fd;
    ~Closer() { fd.reset(); }
  } closer{handle};
  line.clear();

  // Not blocking in open: a FIFO with no writer would otherwise hold the
  // program forever; with none it simply reads as empty.
  handle.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!handle.is_open()) return errno;
  if (const int flags = ::fcntl(handle.get(), F_GETFL); flags >= 0)
    ::fcntl(handle.get(), F_SETFL, flags & ~O_NONBLOCK);
  // A regular file's line is at most its size: one allocation, no regrowth.
  struct stat st {};
  if (::fstat(handle.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    line.reserve(static_cast<size_t>(st.st_size) + 1);
  // Read piece by piece straight into the string, each piece small enough to
  // be searched while it is still in the cache.
  constexpr size_t kPiece = 1 << 20;
  for (;;) {
    const size_t used = line.size();
    // Within the reserved room while there is any, so the end is found
    // without growing the string.
    const size_t room = line.capacity() - used;
    const size_t piece = room > 0 ? std::min(room, kPiece) : kPiece;
    line.resize(used + piece);
    const ssize_t n = ::read(handle.get(), line.data() + used, piece);
    if (n < 0) {
      const int err = errno;
      line.resize(used);
      if (err == EINTR) continue;
      line.clear();
      return err;
    }
    const size_t got = static_cast<size_t>(n);
    const size_t end = line_end(line.data() + used, got);
    line.resize(used + end);
    if (end < got || got == 0) return 0;
  }
}

FirstLine read_first_line(Fd& handle, const std::string& path) {
  FirstLine result;
  result.error = read_first_line(handle, path, result.text);
  return result;
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace core
