#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

/// A fresh directory, removed with everything in it at the end of the test
/// (or of the last result that shares it). The one way the tests own one.
class TempDir {
 public:
  /// Named PREFIX.XXXXXX in the temporary folder.
  explicit TempDir(const std::string& prefix = "korvinet-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// What a file of a host in a test is made to be, beside its content.
inline constexpr const char* kMissing = "\x01missing";
inline constexpr const char* kDirectory = "\x01directory";  // reads fail: "Access denied"
// Opens, then fails at the read: "Disk Full", even for root.
inline constexpr const char* kUnreadable = "\x01unreadable";

/// Makes `path` hold `what`: a content, or none of it, a directory or an
/// unreadable file (the constants above).
inline void put_file(const std::string& path, const std::string& what) {
  std::filesystem::remove_all(path);
  if (what == kMissing) return;
  if (what == kDirectory) {
    ::mkdir(path.c_str(), 0755);
  } else if (what == kUnreadable) {
    ::symlink("/proc/self/mem", path.c_str());
  } else {
    write_file(path, what);
  }
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Number of descriptors this process has open.
inline int open_fd_count() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

}  // namespace testing_support
