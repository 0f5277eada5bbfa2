#include "core/status.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "core/json.h"
#include "core/utf8.h"

namespace core {

namespace {

using Kind = ListContents::Kind;

const char* kind_name(const HostStatus& status) {
  if (status.list_error) return "unreadable";
  switch (status.list.kind) {
    case Kind::Stable:
      return "stable";
    case Kind::Frozen:
      return "frozen";
    case Kind::Other:
      return "other";
    case Kind::None:
      break;
  }
  return "none";
}

// What the list holds, in the program's words.
std::string list_words(const HostStatus& status, const HostPaths& paths) {
  if (status.list_error) return read_failed_message(paths.list, status.list_error);
  std::string words;
  switch (status.list.kind) {
    case Kind::Stable:
      words = say(Message::ListStable);
      break;
    case Kind::Frozen:
      words = say(Message::ListFrozen, {{"branch", status.list.branch}});
      break;
    case Kind::Other:
      return say(Message::ListOther);
    case Kind::None:
      return say(Message::ListNone);
  }
  if (status.list.mirror.empty()) return words;
  return say(Message::ListAtMirror, {{"list", words}, {"mirror", status.list.mirror}});
}

// What the release files say, a line each, their read errors as the window
// reports them.
std::vector<std::string> release_lines(const Release& release) {
  if (!release.present) return {say(Message::NoOs)};
  std::vector<std::string> lines;
  if (release.version)
    lines.push_back(say(Message::StatusVersion, {{"version", displayable_utf8(*release.version)}}));
  if (release.build)
    lines.push_back(say(Message::StatusBuild, {{"build", displayable_utf8(*release.build)}}));
  if (release.error) lines.push_back(release.read_failure());
  return lines;
}

// The record's run in the program's words: what it did, when, and whether
// restore would undo it.
std::string last_change_words(const ChangeRecord& record) {
  const Message state = record.state == ChangeRecord::State::Pending     ? Message::ChangePending
                        : record.state == ChangeRecord::State::Undone    ? Message::ChangeUndone
                        : record.action == ChangeRecord::Action::Restore ? Message::ChangeRestore
                                                                         : Message::ChangeDone;
  const std::string what =
      record.action == ChangeRecord::Action::Restore ? "restore" : "activate " + record.chosen;
  return say(
      Message::StatusLastChange,
      {{"what", displayable_utf8(what)}, {"time", utc_time(record.time)}, {"state", say(state)}});
}

std::vector<std::string> lines_of(const HostStatus& status, const HostPaths& paths) {
  std::vector<std::string> lines = release_lines(status.release);
  lines.push_back(say(Message::StatusList, {{"list", list_words(status, paths)}}));
  lines.push_back(status.saved ? say(Message::StatusSaved, {{"path", paths.save}})
                               : say(Message::StatusNotSaved));
  if (status.list_changed)
    lines.push_back(say(Message::StatusChanged, {{"time", utc_time(*status.list_changed)}}));
  if (status.last_change) lines.push_back(last_change_words(*status.last_change));
  for (const bool vendor : {true, false})
    for (const OtherEntry& e : status.entries)
      if (e.vendor == vendor)
        lines.push_back(
            vendor ? say(Message::StatusVendorEntry, {{"where", e.where()}, {"subtree", e.subtree}})
                   : say(Message::StatusOtherRepository, {{"where", e.where()}, {"uri", e.uri}}));
  for (const UnreadFile& file : status.unread)
    lines.push_back(read_failed_message(file.path, file.error));
  return lines;
}

}  // namespace

HostStatus host_status(const HostPaths& paths) {
  HostStatus status;
  Fd handle;
  status.release = read_release(paths, handle);
  std::optional<std::string> list;
  status.list_error = read_list(paths.list, list);
  if (!status.list_error) status.list = classify_list(list);
  struct stat info {};
  if (::stat(paths.list.c_str(), &info) == 0) status.list_changed = info.st_mtim.tv_sec;
  status.saved = ::lstat(paths.save.c_str(), &info) == 0;
  // The site mirror in use, if any, is the vendor's too.
  status.entries = other_entries(paths.parts, status.list.mirror, &status.unread);
  // A run cut off says more than the last one that ended.
  read_record(paths.pending, status.last_change);
  if (!status.last_change) read_record(paths.record, status.last_change);
  return status;
}

std::string utc_time(long long seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  char out[32] = "";
  if (::gmtime_r(&time, &parts)) std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return out;
}

std::string status_text(const HostStatus& status, const HostPaths& paths) {
  std::string out;
  for (const std::string& line : lines_of(status, paths)) out += line + '\n';
  return out;
}

std::string status_json(const HostStatus& status, const HostPaths& paths) {
  std::vector<std::string> warnings, messages;
  if (!status.release.present) warnings.push_back(say(Message::NoOs));
  if (status.release.error) warnings.push_back(displayable_utf8(status.release.read_failure()));
  if (status.list_error)
    warnings.push_back(displayable_utf8(read_failed_message(paths.list, status.list_error)));
  for (const UnreadFile& file : status.unread)
    warnings.push_back(displayable_utf8(read_failed_message(file.path, file.error)));
  for (const std::string& line : lines_of(status, paths))
    messages.push_back(displayable_utf8(line));
  const bool ours = status.list.kind == Kind::Stable || status.list.kind == Kind::Frozen;
  std::optional<std::string> changed;
  if (status.list_changed) changed = utc_time(*status.list_changed);
  std::optional<JsonObject> last;
  if (const auto& record = status.last_change) {
    std::vector<std::string> files;
    for (const FileChange& change : record->set.files())
      files.push_back(displayable_utf8(change.path));
    last = JsonObject()
               .field("action",
                      record->action == ChangeRecord::Action::Restore ? "restore" : "activate")
               .field("chosen", only_if(!record->chosen.empty(), displayable_utf8(record->chosen)))
               .field("time", utc_time(record->time))
               .field("state", state_name(record->state))
               .field("files", files);
  }
  return JsonObject()
      .field("action", "status")
      .field("os", status.release.present)
      .field("version", displayable_utf8_if_any(status.release.version))
      .field("build", displayable_utf8_if_any(status.release.build))
      .field("list", kind_name(status))
      .field("branch",
             only_if(status.list.kind == Kind::Frozen, displayable_utf8(status.list.branch)))
      .field("mirror",
             only_if(ours && !status.list.mirror.empty(), displayable_utf8(status.list.mirror)))
      .field("save", status.saved)
      .field("list_changed", changed)
      .field("last_change", last)
      .field("other_vendor_entries", entries_json(status.entries, true))
      .field("other_repositories", entries_json(status.entries, false))
      .field("warnings", warnings)
      .field("messages", messages)
      .str();
}

}  // namespace core
