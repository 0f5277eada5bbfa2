#include "core/apply.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/branches.h"
#include "core/file_error.h"
#include "core/first_line.h"
#include "core/replace_file.h"
#include "core/utf8.h"

namespace core {

namespace {

using Status = ApplyResult::Status;

std::optional<std::string> first_line(const std::string& path, int* error = nullptr) {
  Fd handle;
  FirstLine line = read_first_line(handle, path);
  if (error) *error = line.error;
  if (!line.ok()) return std::nullopt;
  return std::move(line.text);
}

// The whole file, or none when it cannot be read.
std::optional<std::string> whole_file(const std::string& path, int& error) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.is_open()) {
    error = errno;
    return std::nullopt;
  }
  std::string text;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return std::nullopt;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
}

std::string json_string(const std::string& raw) {
  const std::string text = displayable_utf8(raw);
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string json_optional(const std::optional<std::string>& value) {
  return value ? json_string(*value) : "null";
}

std::string json_outcome(const std::optional<Outcome>& outcome) {
  if (!outcome) return "null";
  const char* kind = "not-started";
  switch (outcome->kind) {
    case Outcome::Kind::Exited:
      kind = "exited";
      break;
    case Outcome::Kind::Signalled:
      kind = "signalled";
      break;
    case Outcome::Kind::NotStarted:
      kind = "not-started";
      break;
    case Outcome::Kind::TerminalClosed:
      kind = "closed";
      break;
  }
  return std::string("{\"succeeded\": ") + (outcome->succeeded() ? "true" : "false") +
         ", \"outcome\": \"" + kind + "\", \"number\": " + std::to_string(outcome->number) +
         ", \"note\": " + json_string(failure_note(*outcome)) + "}";
}

// Each result's name in the JSON and its exit status.
struct StatusInfo {
  Status status;
  const char* name;
  int exit;
};
constexpr StatusInfo kStatuses[] = {
    {Status::Ok, "ok", 0},
    {Status::Refused, "refused", 3},
    {Status::WriteFailed, "write-failed", 4},
    {Status::RefreshFailed, "refresh-failed", 5},
    {Status::UpdateFailed, "update-failed", 6},
};

const StatusInfo& info(Status status) {
  for (const StatusInfo& i : kStatuses)
    if (i.status == status) return i;
  return kStatuses[0];
}

}  // namespace

Outcome run_words(std::string_view words) {
  std::vector<std::string> argv_text;
  for (size_t start = 0; start < words.size();) {
    const size_t end = std::min(words.find(' ', start), words.size());
    if (end > start) argv_text.emplace_back(words.substr(start, end - start));
    start = end + 1;
  }
  if (argv_text.empty()) return {Outcome::Kind::NotStarted, 0};
  std::vector<char*> argv;
  for (std::string& word : argv_text) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return {Outcome::Kind::NotStarted, 0};
  if (pid == 0) {
    // The command's output goes where the caller's messages go; standard
    // output stays the caller's (for --json).
    ::dup2(2, 1);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::signal(SIGPIPE, SIG_DFL);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {Outcome::Kind::NotStarted, 0};
  }
  return Outcome::from_wait_status(status);
}

ApplyResult apply(const ApplyRequest& request, const ApplyPaths& paths) {
  ApplyResult result;
  const std::string subtree = request.subtree == Subtree::Stable ? "stable" : "frozen";
  const auto refuse = [&](const std::string& message) {
    result.status = Status::Refused;
    result.message = message;
    return result;
  };

  if (!file_exists(paths.version)) return refuse("Требуется ОС Astra Linux SE 1.8!");
  int error = 0;
  result.version_before = first_line(paths.version, &error);
  if (!result.version_before)
    return refuse("Ошибка! Не удалось прочитать " + paths.version + ": " +
                  file_error_message(error));
  result.build_before = first_line(paths.build);
  if (request.subtree == Subtree::Frozen) {
    const auto offered = branches_for(*result.version_before);
    if (request.branch.empty() ||
        std::find(offered.begin(), offered.end(), request.branch) == offered.end())
      return refuse("Ошибка! Ветка frozen " + request.branch + " не предлагается для версии ОС " +
                    *result.version_before + "!");
  }

  result.new_list = sources_list(request.subtree, request.branch);
  error = 0;
  result.old_list = whole_file(paths.list, error);
  if (!result.old_list && error != ENOENT) {
    result.status = Status::WriteFailed;
    result.message = "Ошибка! Не удалось записать " + paths.list + ": " + file_error_message(error);
    return result;
  }
  result.changed = result.old_list != result.new_list;
  result.version_after = result.version_before;
  result.build_after = result.build_before;
  if (request.check) {
    result.message = result.changed ? "Репозитории " + subtree + " будут активированы."
                                    : "Репозитории " + subtree + " уже активированы.";
    return result;
  }
  if (result.changed) {
    if (const int err = replace_file(paths.list, result.new_list, paths.save)) {
      result.status = Status::WriteFailed;
      result.changed = false;
      result.message = "Ошибка! Не удалось записать " + paths.list + ": " + file_error_message(err);
      return result;
    }
  }
  result.message = "Репозитории " + subtree + " активированы!";

  if (request.refresh) {
    result.refresh = run_words(kRefreshWords);
    if (!result.refresh->succeeded()) {
      result.status = Status::RefreshFailed;
      result.message = "Репозитории " + subtree +
                       " активированы, но обновить индексы пакетов не удалось (" +
                       failure_note(*result.refresh) + ").";
      return result;
    }
    result.message = "Репозитории " + subtree + " активированы! Индексы пакетов обновлены!";
  }
  if (request.update) {
    result.update = run_words(kUpdateWords);
    result.version_after = first_line(paths.version);
    result.build_after = first_line(paths.build);
    if (!result.update->succeeded()) {
      result.status = Status::UpdateFailed;
      result.message =
          "Ошибка! Обновление ОС завершилось неудачно (" + failure_note(*result.update) + ").";
      return result;
    }
    result.message += " Операция завершена!";
  }
  return result;
}

int exit_status(ApplyResult::Status status) { return info(status).exit; }

std::string to_json(const ApplyRequest& request, const ApplyResult& result) {
  std::string json = "{";
  json += "\"subtree\": ";
  json += request.subtree == Subtree::Stable ? "\"stable\"" : "\"frozen\"";
  json += ", \"branch\": " +
          (request.subtree == Subtree::Frozen ? json_string(request.branch) : std::string("null"));
  json += std::string(", \"check\": ") + (request.check ? "true" : "false");
  json += std::string(", \"status\": \"") + info(result.status).name + "\"";
  json += ", \"message\": " + json_string(result.message);
  json += std::string(", \"changed\": ") + (result.changed ? "true" : "false");
  json += ", \"old_list\": " + json_optional(result.old_list);
  json += ", \"new_list\": " +
          (result.new_list.empty() ? std::string("null") : json_string(result.new_list));
  json += ", \"version_before\": " + json_optional(result.version_before);
  json += ", \"build_before\": " + json_optional(result.build_before);
  json += ", \"version_after\": " + json_optional(result.version_after);
  json += ", \"build_after\": " + json_optional(result.build_after);
  json += ", \"refresh\": " + json_outcome(result.refresh);
  json += ", \"update\": " + json_outcome(result.update);
  return json + "}";
}

}  // namespace core
