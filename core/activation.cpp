#include "core/activation.h"

#include <algorithm>
#include <cerrno>

#include "core/branches.h"
#include "core/file_error.h"
#include "core/first_line.h"
#include "core/replace_file.h"

namespace core {

namespace {

using Status = Activation::Status;

const char* subtree_name(Subtree subtree) {
  return subtree == Subtree::Stable ? "stable" : "frozen";
}

std::string not_offered_message(const std::string& branch, const std::string& version) {
  return "Ошибка! Ветка frozen " + branch + " не предлагается для версии ОС " + version + "!";
}

std::string write_failed_message(const std::string& path, int error) {
  return "Ошибка! Не удалось записать " + path + ": " + file_error_message(error);
}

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

// Why `choice` cannot be activated on `release`, or nothing.
std::optional<std::string> refusal(const Choice& choice, const Release& release) {
  if (!release.present) return kNoOsMessage;
  if (choice.subtree == Subtree::Stable) return std::nullopt;
  if (choice.branch.empty()) return kNoBranchMessage;
  // Without the release there is nothing to check the branch against.
  if (!release.read()) return release.read_failure();
  const std::vector<std::string> offered = release.offered();
  if (std::find(offered.begin(), offered.end(), choice.branch) == offered.end())
    return not_offered_message(choice.branch, *release.version);
  return std::nullopt;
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

std::string read_failed_message(const std::string& path, int error) {
  return "Ошибка! Не удалось прочитать " + path + ": " + file_error_message(error);
}

std::vector<std::string> Release::offered() const {
  return read() ? branches_for(*version) : std::vector<std::string>{};
}

std::string Release::read_failure() const {
  return error ? read_failed_message(failed_path, error) : "";
}

Release read_release(const HostPaths& paths, Fd& handle) {
  if (!file_exists(paths.version)) return {};
  return read_lines(paths, handle);
}

Activation activate(const Choice& choice, const Release& release, const HostPaths& paths,
                    const Runner& run, Steps steps) {
  Activation result;
  if (const auto reason = refusal(choice, release)) {
    result.status = Status::Refused;
    result.message = *reason;
    return result;
  }
  const std::string name = subtree_name(choice.subtree);
  result.new_list = sources_list(choice.subtree, choice.branch);

  // The list is read first: an unchanged one is left as it is, and one that
  // cannot be read cannot be kept as the .save either.
  std::string old_list;
  if (const int error = read_whole_file(paths.list, old_list); error == 0) {
    result.old_list = std::move(old_list);
  } else if (error != ENOENT) {
    result.status = Status::WriteFailed;
    result.message = read_failed_message(paths.list, error);
    return result;
  }
  result.changed = result.old_list != result.new_list;

  if (steps == Steps::Check) {
    result.message =
        "Репозитории " + name + (result.changed ? " будут активированы." : " уже активированы.");
    return result;
  }
  if (result.changed) {
    if (const int error = replace_file(paths.list, result.new_list, paths.save)) {
      result.status = Status::WriteFailed;
      result.changed = false;
      result.message = write_failed_message(paths.list, error);
      return result;
    }
  }
  result.message = "Репозитории " + name + " активированы!";
  if (steps != Steps::WriteAndRefresh) return result;

  result.refresh = run(kRefreshWords);
  if (!result.refresh->succeeded()) {
    result.status = Status::RefreshFailed;
    result.message = "Репозитории " + name +
                     " активированы, но обновить индексы пакетов не удалось (" +
                     failure_note(*result.refresh) + ").";
    return result;
  }
  result.message += " Индексы пакетов обновлены!";
  return result;
}

Update update(const HostPaths& paths, const Runner& run, Fd& handle) {
  Update result;
  result.outcome = run(kUpdateWords);
  // Read whatever is there now: a file the update removed is an error here.
  result.release = read_lines(paths, handle);
  result.message = result.outcome.succeeded() ? kUpdateDoneMessage
                                              : "Ошибка! Обновление ОС завершилось неудачно (" +
                                                    failure_note(result.outcome) + ").";
  return result;
}

}  // namespace core
