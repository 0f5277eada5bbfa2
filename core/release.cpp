#include "core/release.h"

#include <algorithm>

#include "core/branches.h"
#include "core/first_line.h"
#include "core/replace_file.h"

namespace core {

namespace {

// Reads one release file into `line`; false, with the error kept, when it
// cannot be read.
bool read_into(Release& release, const std::string& path, Fd& handle,
               std::optional<std::string>& line) {
  FirstLine read = read_first_line(handle, path);
  if (!read.ok()) {
    release.failed_path = path;
    release.error = read.error;
    return false;
  }
  line = std::move(read.text);
  return true;
}

// Both lines, the version first; the build is not read when the version
// could not be.
Release read_lines(const HostPaths& paths, Fd& handle) {
  Release release;
  release.present = true;
  if (read_into(release, paths.version, handle, release.version))
    read_into(release, paths.build, handle, release.build);
  return release;
}

}  // namespace

bool Release::not_one_eight() const {
  if (!version) return false;
  std::string_view v = *version;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
    v.remove_suffix(1);
  if (v == "1.8") return false;
  if (!v.starts_with("1.8.") || v.size() == 4) return true;
  return !std::all_of(v.begin() + 4, v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> Release::offered() const {
  return read() ? branches_for(*version) : std::vector<std::string>{};
}

Said Release::read_failure() const {
  return error ? read_failed_message(failed_path, error) : Said{Message::ReadFailed, ""};
}

Release read_release(const HostPaths& paths, Fd& handle) {
  if (!file_exists(paths.version)) return {};
  return read_lines(paths, handle);
}

Release read_release_again(const HostPaths& paths, Fd& handle) { return read_lines(paths, handle); }

}  // namespace core
